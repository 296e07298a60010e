#pragma once
// Number-format codes: compiled once, applied to each cell's value to give its display text (en-US).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tabulon::numfmt {

// The code of a built-in numFmtId (en-US); empty when the id has no built-in code.
std::string_view builtinFormatCode(int id);

struct CompiledFormat;

class NumberFormat {
public:
    NumberFormat();

    // Never fails: a code, or a part of one, that cannot be rendered leaves the General text.
    static NumberFormat compile(std::string_view code);

    bool isGeneral() const;

    // What the format's first section shows of a date-time serial: nothing for a format that
    // shows no date or time.
    struct DateParts {
        bool date = false;
        bool time = false;
        bool elapsed = false;  // [h], [m] or [s]: a span of time rather than a time of day
    };
    DateParts dateParts() const;

    // The display text, in place of what `out` held (its memory is reused: reading a sheet renders
    // millions of cells). `text` is the cell's General display text and does not lie in `out`;
    // `value` is meaningful only when `isNumber`. Text cells change only through a text section.
    void render(std::string_view text, bool isNumber, double value, bool date1904, std::string& out) const {
        // Inline for General, most cells' format, so that it stays a copy wherever it is called.
        if (!compiled_) return void(out.assign(text));
        renderCompiled(text, isNumber, value, date1904, out);
    }

private:
    explicit NumberFormat(std::shared_ptr<const CompiledFormat> compiled);
    void renderCompiled(std::string_view text, bool isNumber, double value, bool date1904, std::string& out) const;
    std::shared_ptr<const CompiledFormat> compiled_;
};

// The General text of a stored numeric text (15 significant digits), or nothing when the text does
// not read as a number.
std::optional<std::string> normalizeNumberText(std::string_view stored);

// The General text of a number.
std::string generalText(double value);

// The value of a plain decimal ("-12.5"): at most 15 significant digits, at most 22 after the
// point, no exponent; exactly what a full parse gives, at a fraction of its cost. Nothing for any
// other text.
std::optional<double> shortDecimalValue(std::string_view text);

}  // namespace tabulon::numfmt
