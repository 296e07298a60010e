// Choosing the section for a value and writing its text.
#include "numfmt/number_format.hpp"

#include "numfmt/format_section.hpp"
#include "numfmt/native_digits.hpp"

#include <cmath>

namespace tabulon::numfmt {
namespace {

// The section picked for one value. A null section means that none admits the value, and
// renderCompiled then shows the General text.
struct Choice {
    const Section* section = nullptr;
    bool minus = false;  // the magnitude is shown with a '-' in front
};

Choice chooseSection(const CompiledFormat& f, double value) {
    int count = f.numberSections;
    const auto& s = f.sections;
    if (count == 0) return {};
    bool conditional = s[0].condition.present() || (count >= 2 && s[1].condition.present());
    if (!conditional) {
        // A separate negative section takes the sign over, so "0;(0)" shows -5 as "(5)", while
        // plain "0" reaches the last return and shows "-5".
        if (value < 0 && count >= 2) return {&s[1], false};
        if (value == 0 && count >= 3) return {&s[2], false};
        return {&s[0], value < 0};
    }
    // With conditions the first two sections take what their conditions admit; a section without one
    // takes what is left, and the third is for values neither admits.
    const Section* chosen = nullptr;
    // If only the second section has a condition, the first takes positive values, and zero too
    // unless there is a third section.
    if (s[0].condition.present() ? s[0].condition.matches(value) : value > 0 || (value == 0 && count < 3)) {
        chosen = &s[0];
    } else if (count >= 2 && (!s[1].condition.present() || s[1].condition.matches(value))) {
        chosen = &s[1];
    } else if (count >= 3) {
        chosen = &s[2];
    } else {
        return {};
    }
    // Unlike the unconditional path, a negative value keeps its '-' in a second section without a
    // condition: "[>100]0;0" shows -5 as "-5".
    bool minus = value < 0 && !(chosen->condition.present() && chosen->condition.onlyNonPositive());
    return {chosen, minus};
}

// General and text sections: their literals with the cell's text in place of "General" or "@".
void renderPlainText(const Section& s, std::string_view literals, std::string_view text, std::string& out) {
    for (const Item& item : s.items) {
        if (item.kind == ItemKind::Literal) {
            out.append(literals.substr(item.offset, item.length));
        } else if (item.kind == ItemKind::General || item.kind == ItemKind::Text) {
            out.append(text);
        }
    }
}

}  // namespace

NumberFormat::NumberFormat() = default;

NumberFormat::NumberFormat(std::shared_ptr<const CompiledFormat> compiled) : compiled_(std::move(compiled)) {}

NumberFormat NumberFormat::compile(std::string_view code) {
    auto compiled = std::make_shared<CompiledFormat>(compileFormat(code));
    // An empty NumberFormat has a null compiled_, which is what makes render copy the General
    // text.
    if (compiled->general || compiled->unusable) return NumberFormat();
    return NumberFormat(std::move(compiled));
}

bool NumberFormat::isGeneral() const { return compiled_ == nullptr; }

NumberFormat::DateParts NumberFormat::dateParts() const {
    DateParts parts;
    if (!compiled_ || compiled_->sections.empty() || compiled_->sections.front().kind != SectionKind::Date)
        return parts;
    for (const Item& item : compiled_->sections.front().items) {
        if (item.kind != ItemKind::DatePart) continue;
        // Whatever is not year, month or day counts as time, so an elapsed field sets both time
        // and elapsed.
        const bool ofDate =
            item.field == DateField::Year || item.field == DateField::Month || item.field == DateField::Day;
        (ofDate ? parts.date : parts.time) = true;
        if (item.field == DateField::ElapsedHours || item.field == DateField::ElapsedMinutes ||
            item.field == DateField::ElapsedSeconds)
            parts.elapsed = true;
    }
    return parts;
}

// Needs a non-null compiled_, which render checks first. `text` must not view `out`, since `out`
// is cleared before `text` is read.
void NumberFormat::renderCompiled(std::string_view text, bool isNumber, double value, bool date1904,
                                  std::string& out) const {
    out.clear();
    const CompiledFormat& f = *compiled_;
    if (!isNumber) {
        if (f.textSection < 0) return void(out.assign(text));
        return renderPlainText(f.sections[static_cast<size_t>(f.textSection)], f.literals, text, out);
    }
    if (!std::isfinite(value)) return void(out.assign(text));
    Choice choice = chooseSection(f, value);
    if (!choice.section) return void(out.assign(text));
    const Section& s = *choice.section;
    if (s.empty) return;
    double magnitude = value < 0 ? -value : value;
    // The sign goes ahead of the whole section, literals included: -5 under "$"0 gives "-$5".
    if (choice.minus) out += '-';
    bool shown = true;
    switch (s.kind) {
    case SectionKind::General:
    case SectionKind::Text:
        // The General text brings its own '-'. The sign was settled by chooseSection, and keeping
        // this one would give "--5".
        if (!text.empty() && text.front() == '-') text.remove_prefix(1);
        renderPlainText(s, f.literals, text, out);
        break;
    case SectionKind::Date:
        // A negative serial is rendered only in the 1904 system, from its magnitude after the '-'
        // already written.
        shown = (value >= 0 || date1904) && renderDate(s, f.literals, magnitude, date1904, out);
        break;
    default: shown = renderNumeric(s, f.literals, magnitude, out); break;
    }
    if (!shown) {
        // Replaces whatever was written before the failure, the '-' included.
        out.assign(text);
    } else if (s.nativeZero != 0) {
        // Runs on the finished text, so ASCII digits inside literals change too, while the General
        // fallback keeps its own.
        substituteDigits(out, s.nativeZero);
    }
}

}  // namespace tabulon::numfmt
