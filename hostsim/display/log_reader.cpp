/*
 * Turns the text of an event log into entries and decodes the values they carry. read_log cuts the
 * file into lines and parse_log_line cuts each into time, event and fields; the values stay as
 * written until a caller passes them to hex_bytes or unescape.
 */
#include "log_reader.h"

#include <cstdio>
#include <cstdlib>

std::vector<std::string> split_words(const std::string &text, char separator)
{
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(separator, pos);
        if (end == std::string::npos)
            end = text.size();
        // Separators side by side or at either end yield no word: "a||b|" gives "a" and "b".
        if (end > pos)
            words.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

bool parse_log_line(const std::string &line, log_entry *entry)
{
    entry->fields.clear();
    const std::vector<std::string> words = split_words(line, ' ');
    if (words.size() < 2)
        return false;
    char *rest = nullptr;
    entry->time = strtod(words[0].c_str(), &rest);
    // The first word must be a number from end to end, otherwise the line is skipped by read_log.
    if (rest == words[0].c_str() || *rest != '\0')
        return false;
    entry->event = words[1];
    for (size_t i = 2; i < words.size(); i++) {
        // Only the first '=' splits, so a value may hold more of them. A word without one becomes
        // a key with an empty value.
        size_t eq = words[i].find('=');
        if (eq == std::string::npos)
            entry->fields.emplace_back(words[i], "");
        else
            entry->fields.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
    }
    return true;
}

std::vector<log_entry> read_log(const std::string &path)
{
    std::vector<log_entry> entries;
    FILE *file = fopen(path.c_str(), "r");
    if (!file)
        return entries;
    std::string line;
    // An int, so that EOF differs from the byte 0xFF.
    int c;
    while ((c = fgetc(file)) != EOF) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        log_entry entry;
        if (parse_log_line(line, &entry))
            entries.push_back(entry);
        line.clear();
    }
    fclose(file);
    return entries;
}

// The first match wins when a key repeats. The pointer leads into entry and is valid only while
// entry lives unchanged.
const std::string *log_field(const log_entry &entry, const char *key)
{
    for (const auto &field : entry.fields)
        if (field.first == key)
            return &field.second;
    return nullptr;
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::vector<uint8_t> hex_bytes(const std::string &text)
{
    std::vector<uint8_t> bytes;
    // Works in pairs: "48690" gives 0x48 and 0x69, and the odd last digit is dropped. The first
    // pair that is not hexadecimal ends the list, keeping the bytes before it.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        int high = hex_digit(text[i]);
        int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::string unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        // A backslash at the very end has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        char kind = text[++i];
        if (kind == 'n') {
            out.push_back('\n');
        } else if (kind == 'x' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            // Covers the escaped backslash; any other escape yields the character after the
            // backslash.
            out.push_back(kind);
        }
    }
    return out;
}
