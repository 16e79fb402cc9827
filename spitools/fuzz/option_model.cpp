/*
 * Walks the words once, left to right, and turns them into a list of option events. model_options
 * splits words of short options itself and hands "--name" words to long_option; both move the
 * shared index next past a word they take as an argument, so it is not read again as an option.
 * Errors become events with the letter '?' and an empty argument. The two number readers share
 * digits_start and differ in how they keep long digit strings from overflowing.
 */
#include "option_model.h"

#include <cstring>

namespace {

// strchr also finds the terminating NUL, so '\0' is ruled out first.
bool in(char c, const char *letters)
{
    return c != '\0' && std::strchr(letters, c) != nullptr;
}

// One "--name[=value]" word; *next is the index of the word after it.
option_event long_option(const std::string &word, int argc, char *const argv[], int *next,
                         const std::vector<long_name> &long_names)
{
    const size_t equals = word.find('=');
    // For "--speed=5" equals is 7, and the 5 characters from index 2 give "speed".
    const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos
                                                                       : equals - 2);
    const long_name *found = nullptr;
    int prefix_matches = 0;
    for (const long_name &candidate : long_names) {
        // An exact name wins over prefixes counted before it, so the count is set to 1 rather than
        // raised.
        if (name == candidate.name) {
            found = &candidate;
            prefix_matches = 1;
            break;
        }
        if (std::strncmp(candidate.name, name.c_str(), name.size()) == 0) {
            found = &candidate;
            ++prefix_matches;
        }
    }
    if (prefix_matches != 1)
        return {'?', ""}; // unknown or ambiguous
    if (equals != std::string::npos) {
        if (!found->takes_argument)
            return {'?', ""};
        return {found->letter, word.substr(equals + 1)};
    }
    if (!found->takes_argument)
        return {found->letter, ""};
    if (*next >= argc)
        return {'?', ""};
    return {found->letter, argv[(*next)++]};
}

// Where a number's digits start: after white space and a sign.
size_t digits_start(const std::string &text, bool *negative)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    *negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    return at;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::vector<option_event> model_options(int argc, char *const argv[], const char *short_letters,
                                        const char *argument_letters,
                                        const std::vector<long_name> &long_names)
{
    std::vector<option_event> events;
    int next = 1;
    while (next < argc) {
        const std::string word = argv[next++];
        if (word == "--")
            break;
        if (word.size() < 2 || word[0] != '-')
            continue;
        // Without long names a word such as "--x" goes through the loop below, where its second
        // '-' is looked up like a letter.
        if (!long_names.empty() && word[1] == '-') {
            events.push_back(long_option(word, argc, argv, &next, long_names));
            continue;
        }
        for (size_t at = 1; at < word.size(); ++at) {
            const char letter = word[at];
            if (letter == ':' || (!in(letter, short_letters) && !in(letter, argument_letters))) {
                events.push_back({'?', ""});
            } else if (in(letter, short_letters)) {
                events.push_back({letter, ""});
            } else if (at + 1 < word.size()) {
                events.push_back({letter, word.substr(at + 1)});
                // The rest of the word was the argument: "-wHi" gives w with "Hi", and H and i are
                // not read as options.
                break;
            } else if (next < argc) {
                events.push_back({letter, argv[next++]});
            } else {
                events.push_back({'?', ""});
            }
        }
    }
    return events;
}

long long model_number(const std::string &text, bool *fits_int)
{
    bool negative;
    long long magnitude = 0;
    // At or above 2^40 a further digit sets magnitude back to 2^40, so it cannot overflow and
    // stays far outside int, which keeps *fits_int false.
    const long long cap = 1LL << 40;
    for (size_t at = digits_start(text, &negative); at < text.size() && is_digit(text[at]); ++at)
        magnitude = magnitude >= cap ? cap : magnitude * 10 + (text[at] - '0');
    const long long value = negative ? -magnitude : magnitude;
    *fits_int = value >= -2147483648LL && value <= 2147483647LL;
    return value;
}

unsigned model_low_bits(const std::string &text)
{
    bool negative;
    unsigned long long value = 0;
    // Cutting to 32 bits at each digit leaves the low bits right and keeps value * 10 + 9 within
    // 64 bits.
    for (size_t at = digits_start(text, &negative); at < text.size() && is_digit(text[at]); ++at)
        value = (value * 10 + unsigned(text[at] - '0')) % (1ULL << 32);
    // "-1" gives 4294967295; for "-0" the difference is 2^32 itself, which the outer remainder
    // brings back to 0.
    return unsigned(negative ? ((1ULL << 32) - value) % (1ULL << 32) : value);
}
