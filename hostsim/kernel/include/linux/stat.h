/* Stand-in for the kernel's <linux/stat.h>. */
#ifndef _HOSTSIM_LINUX_STAT_H
#define _HOSTSIM_LINUX_STAT_H

/* Octal values: the file type sits above the nine permission bits, so S_IFREG | S_IRUGO gives
   0100444. */
#define S_IFMT		00170000
#define S_IFREG		0100000
#define S_IFDIR		0040000
#define S_IRUSR		00400
#define S_IWUSR		00200
#define S_IRGRP		00040
#define S_IWGRP		00020
#define S_IROTH		00004
#define S_IWOTH		00002
#define S_IRWXUGO	00777
#define S_IRUGO		(S_IRUSR | S_IRGRP | S_IROTH)

#endif
