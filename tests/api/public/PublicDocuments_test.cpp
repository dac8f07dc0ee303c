// Facts the public header's comments and the README repeat from the code,
// read from the documents themselves: they say what the library does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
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

// The list under the line that ends "types (error_code_type):" in the
// header's first comment: " *   301  text", continued on lines indented to
// the text.
TypeList header_types() {
    static const std::regex entry(R"( \*   (\d{3})  (\S.*))"), more(R"( \*        (\S.*))");
    TypeList types;
    bool in_list = false;
    for (const std::string& line : lines_of(TRV_PUBLIC_HEADER_PATH)) {
        std::smatch m;
        if (!in_list) {
            in_list = line.size() >= 24 && line.compare(line.size() - 24, 24, "types (error_code_type):") == 0;
        } else if (std::regex_match(line, m, entry)) {
            types.emplace_back(std::strtoul(m[1].str().c_str(), nullptr, 10), m[2].str());
        } else if (std::regex_match(line, m, more) && !types.empty()) {
            types.back().second += " " + m[1].str();
        } else {
            break;
        }
    }
    return types;
}

// The rows of the README's table headed "| Type | Meaning |".
TypeList readme_types() {
    static const std::regex row(R"(\| (\d{3}) \| (.*) \|)");
    TypeList types;
    bool in_table = false;
    for (const std::string& line : lines_of(TRV_README_PATH)) {
        std::smatch m;
        if (line == "| Type | Meaning |") {
            in_table = true;
        } else if (in_table && line == "|---|---|") {
            continue;
        } else if (in_table && std::regex_match(line, m, row)) {
            types.emplace_back(std::strtoul(m[1].str().c_str(), nullptr, 10), m[2].str());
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
    static const std::regex soname(R"(libtrv_api\.so\.(\d+))"), wanted(R"(find_package\(trv_api ([0-9.]+))");
    int sonames = 0;
    for (const std::string& line : lines_of(TRV_README_PATH)) {
        for (std::sregex_iterator m(line.begin(), line.end(), soname), end; m != end; ++m, ++sonames)
            EXPECT_EQ((*m)[1].str(), major) << line;
        for (std::sregex_iterator m(line.begin(), line.end(), wanted), end; m != end; ++m) {
            const std::string asked = (*m)[1].str();
            EXPECT_EQ(asked.substr(0, asked.find('.')), major) << line;
            EXPECT_EQ(version.compare(0, asked.size(), asked), 0) << line << ": not this version's prefix";
        }
    }
    EXPECT_GT(sonames, 0) << "the README names no soname";
}

}  // namespace
