#include "workbook/numfmt/number_format.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tabulon::numfmt {
namespace {

struct Case {
    int line;
    std::string format;
    std::string value;
    bool date1904;
    std::string expected;
};

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

std::vector<Case> readCases(const std::string& path) {
    std::ifstream in(path);
    std::vector<Case> cases;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (number == 1 || line.empty()) continue;
        if (line.back() == '\r') line.pop_back();
        auto f = splitTabs(line);
        if (f.size() != 4) {
            ADD_FAILURE() << path << ":" << number << ": expected 4 fields, got " << f.size();
            continue;
        }
        cases.push_back({number, f[0], f[1], f[2] == "1", f[3]});
    }
    return cases;
}

// A cell as the reading side hands it over: its General text, and its number when it is one.
std::string renderCell(std::string_view code, const std::string& stored, bool date1904) {
    auto general = normalizeNumberText(stored);
    double value = 0;
    if (general) std::from_chars(stored.data(), stored.data() + stored.size(), value);
    return NumberFormat::compile(code).render(general ? *general : stored, general.has_value(), value, date1904);
}

std::string codeOf(const std::string& format) {
    if (!format.starts_with("builtin:")) return format;
    std::string code(builtinFormatCode(std::stoi(format.substr(8))));
    return code.empty() ? "General" : code;  // no built-in code: the cell keeps its General text
}

void expectRows(const std::vector<Case>& cases, const std::string& source) {
    std::ostringstream mismatches;
    int failed = 0;
    for (const Case& c : cases) {
        std::string actual = renderCell(codeOf(c.format), c.value, c.date1904);
        if (actual != c.expected) {
            ++failed;
            mismatches << source << ":" << c.line << "  [" << c.format << "] " << c.value << (c.date1904 ? " (1904)" : "")
                       << "\n    expected [" << c.expected << "]\n    actual   [" << actual << "]\n";
        }
    }
    EXPECT_EQ(failed, 0) << mismatches.str();
}

TEST(NumberFormat, CaseTable) {
    auto cases = readCases(TABULON_DATA_DIR "/numfmt-cases.tsv");
    ASSERT_FALSE(cases.empty());
    expectRows(cases, "numfmt-cases.tsv");
}

}  // namespace
}  // namespace tabulon::numfmt
