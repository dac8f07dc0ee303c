// Facts the public header's comments and the README repeat from the code,
// read from the documents themselves: they say what the library does.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "TrvVersion.h"
#include "framework/LastApiError.h"

namespace {

using TypeList = std::vector<std::pair<unsigned, std::string>>;

std::vector<std::string> lines_of(const char* path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TypeList library_types() {
    TypeList types;
    for (const nq::api::ErrorType& t : nq::api::kErrorTypes) types.emplace_back(t.type, t.meaning);
    return types;
}

bool starts_with(const std::string& s, size_t at, const char* prefix) {
    return s.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool ends_with(const std::string& s, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The run of decimal digits at `at` (empty when none).
std::string digits_at(const std::string& s, size_t at) {
    size_t end = at;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    return s.substr(at, end - at);
}

// A line "<prefix>NNN<gap>text", NNN three digits and text starting with no
// space: sets type and text.
bool typed_entry(const std::string& line, const char* prefix, const char* gap, unsigned* type, std::string* text) {
    const size_t at = std::char_traits<char>::length(prefix);
    if (!starts_with(line, 0, prefix) || digits_at(line, at).size() != 3 || !starts_with(line, at + 3, gap))
        return false;
    const size_t from = at + 3 + std::char_traits<char>::length(gap);
    if (from >= line.size() || line[from] == ' ') return false;
    *type = static_cast<unsigned>(std::strtoul(line.c_str() + at, nullptr, 10));
    *text = line.substr(from);
    return true;
}

// The list under the line that ends "types (error_code_type):" in the
// header's first comment: " *   301  text", continued on lines indented to
// the text.
TypeList header_types() {
    static const char kMore[] = " *        ";
    TypeList types;
    bool in_list = false;
    for (const std::string& line : lines_of(TRV_PUBLIC_HEADER_PATH)) {
        unsigned type = 0;
        std::string text;
        if (!in_list) {
            in_list = ends_with(line, "types (error_code_type):");
        } else if (typed_entry(line, " *   ", "  ", &type, &text)) {
            types.emplace_back(type, text);
        } else if (starts_with(line, 0, kMore) && line.size() > sizeof kMore - 1 && line[sizeof kMore - 1] != ' ' &&
                   !types.empty()) {
            types.back().second += " " + line.substr(sizeof kMore - 1);
        } else {
            break;
        }
    }
    return types;
}

// The rows of the README's table headed "| Type | Meaning |".
TypeList readme_types() {
    TypeList types;
    bool in_table = false;
    for (const std::string& line : lines_of(TRV_README_PATH)) {
        unsigned type = 0;
        std::string text;
        if (line == "| Type | Meaning |") {
            in_table = true;
        } else if (in_table && line == "|---|---|") {
            continue;
        } else if (in_table && ends_with(line, " |") && typed_entry(line, "| ", " | ", &type, &text)) {
            types.emplace_back(type, text.substr(0, text.size() - 2));
        } else if (in_table) {
            break;
        }
    }
    return types;
}

TEST(PublicDocuments, ErrorTypesAreTheLibrarysListInTheHeaderAndTheReadme) {
    const TypeList library = library_types();
    ASSERT_FALSE(library.empty());
    EXPECT_EQ(header_types(), library) << "the error types of the header's first comment";
    EXPECT_EQ(readme_types(), library) << "the README's table of error types";
}

// The README names the library file by its soname, whose number is the
// version's major; a package version it asks for is no later than this one.
TEST(PublicDocuments, ReadmeNamesTheSonameAndPackageVersionOfTheVersion) {
    const std::string version = nq::kTrvVersion + 1;  // without its "v"
    const std::string major = version.substr(0, version.find('.'));
    static const char kSoname[] = "libtrv_api.so.", kWanted[] = "find_package(trv_api ";
    int sonames = 0;
    for (const std::string& line : lines_of(TRV_README_PATH)) {
        for (size_t at = line.find(kSoname); at != std::string::npos; at = line.find(kSoname, at + 1)) {
            const std::string number = digits_at(line, at + sizeof kSoname - 1);
            if (number.empty()) continue;
            ++sonames;
            EXPECT_EQ(number, major) << line;
        }
        for (size_t at = line.find(kWanted); at != std::string::npos; at = line.find(kWanted, at + 1)) {
            const size_t from = at + sizeof kWanted - 1;
            const std::string asked = line.substr(from, line.find_first_not_of("0123456789.", from) - from);
            if (asked.empty()) continue;
            EXPECT_EQ(asked.substr(0, asked.find('.')), major) << line;
            EXPECT_EQ(version.compare(0, asked.size(), asked), 0) << line << ": not this version's prefix";
        }
    }
    EXPECT_GT(sonames, 0) << "the README names no soname";
}

}  // namespace
