// How the stand-ins reach a program: through LD_PRELOAD, whose value the
// dynamic loader splits at every blank and colon and in which it expands
// $ORIGIN, $LIB and $PLATFORM; under qemu-user the value travels in an -E
// option, which qemu splits at commas. A library path taken as it is
// therefore breaks the run wherever the build folder's path holds one of
// these characters (a folder such as "My Projects"): the loader tries the
// pieces, refuses them, and the program runs without its stand-ins.
// LD_PRELOAD has no quoting, and no other way of loading a library into an
// unmodified program serves as well (an audit library is named in the same
// kind of list, /etc/ld.so.preload is the whole machine's).
//
// So the list never names the libraries' own paths. Each run gets a fresh
// folder whose path is known to hold none of those characters (mkdtemp
// under $TMPDIR when that is such a path, else under /tmp; the six random
// characters are letters and digits), and in it a symbolic link to each
// library, named after it with any such character replaced. The list names
// the links. The loader opens a link and the kernel follows it to the
// library wherever that lies, so the build folder's path may hold any
// character at all.
//
// The folder is made with mode 0700 and only its maker writes it: no other
// user can put another library behind one of the links between the making
// and the run. It follows that a program run as another user cannot load
// the stand-ins through these links (nor from a build folder it cannot
// enter); such a run needs copies that user can reach.
//
// Links, not copies: a link costs nothing whatever the library's size,
// and a rebuilt library is what the next run loads.
#include "preload_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The characters at which a reader of the list cuts it or which it rewrites.
const char list_breakers[] = " \t\n:,$";

bool breaks_list(const std::string &path)
{
    return path.find_first_of(list_breakers) != std::string::npos;
}

std::string absolute(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char here[4096];
    if (!getcwd(here, sizeof here))
        return path;
    return std::string(here) + "/" + path;
}

// The link's name: the library's file name, each character that would
// break the list made an underscore, after its place in the list (two
// libraries may share a file name).
std::string link_name(size_t index, const std::string &library)
{
    const size_t slash = library.rfind('/');
    std::string name = library.substr(slash == std::string::npos ? 0 : slash + 1);
    for (char &c : name)
        if (strchr(list_breakers, c))
            c = '_';
    return std::to_string(index + 1) + "-" + name;
}

// A new private folder under the first base whose path breaks nothing.
std::string make_folder(std::string *problem)
{
    const char *tmpdir = getenv("TMPDIR");
    const std::string bases[] = {tmpdir && tmpdir[0] == '/' ? tmpdir : "", "/tmp"};
    int error = ENOENT;
    for (const std::string &base : bases) {
        if (base.empty() || breaks_list(base))
            continue;
        std::string pattern = base + "/velmora-preload.XXXXXX";
        if (mkdtemp(&pattern[0])) {
            problem->clear();
            return pattern;
        }
        error = errno;
        *problem = "cannot make a folder for the preload links in " + base + ": " + strerror(error);
    }
    errno = error;
    return std::string();
}

} // namespace

int make_preload_list(const std::vector<std::string> &libraries, preload_list *list)
{
    *list = preload_list();
    for (const std::string &library : libraries) {
        struct stat status;
        if (stat(library.c_str(), &status) != 0) {
            const int error = errno;
            list->problem = "preload library " + library + ": " + strerror(error);
            errno = error;
            return -1;
        }
    }
    list->folder = make_folder(&list->problem);
    if (list->folder.empty())
        return -1;
    for (size_t i = 0; i < libraries.size(); i++) {
        const std::string link = list->folder + "/" + link_name(i, libraries[i]);
        if (symlink(absolute(libraries[i]).c_str(), link.c_str()) != 0) {
            const int error = errno;
            const std::string problem = "cannot make the preload link " + link + ": " + strerror(error);
            remove_preload_list(list);
            list->problem = problem;
            errno = error;
            return -1;
        }
        list->links.push_back(link);
        list->value += (i == 0 ? "" : ":") + link;
    }
    return 0;
}

std::string preload_value(const preload_list &list, const char *existing)
{
    if (!existing || !*existing)
        return list.value;
    return std::string(existing) + ":" + list.value;
}

void remove_preload_list(preload_list *list)
{
    for (const std::string &link : list->links)
        unlink(link.c_str());
    if (!list->folder.empty())
        rmdir(list->folder.c_str());
    *list = preload_list();
}
