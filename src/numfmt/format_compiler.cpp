// Turns the tokens of each section into the items that rendering walks.
#include "numfmt/format_lexer.hpp"
#include "numfmt/format_section.hpp"

#include <algorithm>

namespace tabulon::numfmt {
namespace {

bool isPlaceholder(TokenKind k) { return k == TokenKind::Zero || k == TokenKind::Hash || k == TokenKind::Question; }

char placeholderChar(TokenKind k) { return k == TokenKind::Zero ? '0' : k == TokenKind::Hash ? '#' : '?'; }

bool isDateToken(TokenKind k) {
    return k == TokenKind::DateLetter || k == TokenKind::Elapsed || k == TokenKind::AmPm || k == TokenKind::AOrP;
}

// Builds one section from its tokens and serves for one build, which moves the section out. The
// token list must outlive the builder, since it is held by reference.
class SectionBuilder {
public:
    SectionBuilder(const LexedSection& lexed, std::string& pool) : tokens_(lexed.tokens), pool_(pool) {
        section_.condition = lexed.condition;
        section_.nativeZero = lexed.nativeZero;
    }

    Section build() {
        section_.empty = tokens_.empty();
        // The kind must be set before any building step, because buildPlain and comma read it.
        section_.kind = classify();
        switch (section_.kind) {
        case SectionKind::Date: buildDate(); break;
        case SectionKind::Fraction: buildFraction(); break;
        case SectionKind::Number:
        case SectionKind::Scientific: buildNumber(); break;
        case SectionKind::General:
        case SectionKind::Text: buildPlain(); break;
        }
        return std::move(section_);
    }

private:
    // The order of the tests settles mixed sections: one "@" makes a section text even beside date
    // letters, and an exponent wins over a fraction bar. What matches nothing, such as bare
    // literals or no tokens, is a number.
    SectionKind classify() {
        auto has = [&](auto pred) { return std::any_of(tokens_.begin(), tokens_.end(), pred); };
        if (has([](const Token& t) { return t.kind == TokenKind::At; })) return SectionKind::Text;
        if (has([](const Token& t) { return isDateToken(t.kind); })) return SectionKind::Date;
        if (has([](const Token& t) { return t.kind == TokenKind::General; })) return SectionKind::General;
        if (has([](const Token& t) { return t.kind == TokenKind::Exponent; })) return SectionKind::Scientific;
        if (findFractionBar() >= 0) return SectionKind::Fraction;
        return SectionKind::Number;
    }

    // The '/' of a fraction: placeholders before it, placeholders or a number after it, and nothing
    // but literals in between.
    int findFractionBar() const {
        // A bar needs a token on each side, so the ends are skipped. The first slash that
        // qualifies is the bar; other slashes stay literals.
        for (size_t i = 1; i + 1 < tokens_.size(); ++i) {
            if (tokens_[i].kind != TokenKind::Slash) continue;
            // Either search may return the token count for "none", so both results are checked
            // before they are used as an index.
            size_t before = previousNonLiteral(i), after = nextNonLiteral(i);
            if (before < tokens_.size() && after < tokens_.size() && isPlaceholder(tokens_[before].kind) &&
                (isPlaceholder(tokens_[after].kind) || tokens_[after].kind == TokenKind::Digits)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // The nearest token before (after) `i` that is no literal; the token count when there is none.
    size_t previousNonLiteral(size_t i) const {
        while (i > 0 && tokens_[i - 1].kind == TokenKind::Literal) --i;
        return i > 0 ? i - 1 : tokens_.size();
    }

    size_t nextNonLiteral(size_t i) const {
        // Steps off `i` before testing, as the token at `i` is the bar itself.
        do ++i;
        while (i < tokens_.size() && tokens_[i].kind == TokenKind::Literal);
        return i;
    }

    void buildPlain() {
        for (const Token& t : tokens_) {
            if (section_.kind == SectionKind::Text && t.kind == TokenKind::At) {
                add(ItemKind::Text);
            } else if (section_.kind == SectionKind::General && t.kind == TokenKind::General) {
                add(ItemKind::General);
            } else {
                // Any other token, a date letter in a text section for one, is shown as it was
                // written.
                literalOf(t);
            }
        }
    }

    // Works in two passes, because an integer placeholder's position counts from the right and so
    // needs the total first.
    void buildNumber() {
        // The token count stands for "none", so that every index compares as lying before a
        // missing point or exponent.
        size_t exponentAt = tokens_.size();
        size_t pointAt = tokens_.size();
        for (size_t i = 0; i < tokens_.size(); ++i) {
            if (tokens_[i].kind == TokenKind::Exponent && exponentAt == tokens_.size()) exponentAt = i;
            // The first point ahead of the exponent is the decimal point; any other becomes a
            // literal.
            if (tokens_[i].kind == TokenKind::Point && pointAt == tokens_.size() && i < exponentAt) pointAt = i;
        }
        int integerTotal = 0;
        for (size_t i = 0; i < std::min(pointAt, exponentAt); ++i) integerTotal += isPlaceholder(tokens_[i].kind);
        section_.integerDigits = integerTotal;

        int integerSeen = 0;
        for (size_t i = 0; i < tokens_.size(); ++i) {
            const Token& t = tokens_[i];
            if (isPlaceholder(t.kind)) {
                if (i < pointAt && i < exponentAt) {
                    ++integerSeen;
                    // Positions are powers of ten: the four placeholders of "#,##0" get 3, 2, 1
                    // and 0.
                    addDigit(t.kind, DigitPart::Integer, integerTotal - integerSeen);
                } else if (i < exponentAt) {
                    // Decimals are numbered from the point outwards, so 0 is the tenths.
                    addDigit(t.kind, DigitPart::Decimals, section_.decimalDigits++);
                    section_.decimalPlaceholders += placeholderChar(t.kind);
                } else {
                    addDigit(t.kind, DigitPart::Exponent, section_.exponentDigits++);
                }
            } else if (t.kind == TokenKind::Point && i == pointAt) {
                add(ItemKind::Point);
            } else if (t.kind == TokenKind::Exponent && i == exponentAt) {
                add(ItemKind::ExponentMark).width = t.plus ? 1 : 0;
            } else if (t.kind == TokenKind::Percent) {
                // Each percent sign multiplies by a hundred and is still shown, so 0.25 under "0%"
                // is scaled to 25.
                section_.scalePower += 2;
                appendLiteral("%");
            } else if (t.kind == TokenKind::Comma) {
                comma(i, integerSeen, integerTotal, i < exponentAt);
            } else {
                literalOf(t);
            }
        }
    }

    // A comma between integer placeholders groups thousands; one right after the digits divides by
    // a thousand; any other is a literal.
    void comma(size_t i, int integerSeen, int integerTotal, bool beforeExponent) {
        // In "#,##0" the comma comes after one of four integer placeholders, so it groups. A
        // scientific section drops such a comma without grouping.
        if (integerSeen > 0 && integerSeen < integerTotal) {
            if (section_.kind == SectionKind::Number) section_.grouping = true;
            return;
        }
        // Goes back over the whole run of commas, so that each comma in it sees the digits before
        // the run. In "0,," both count, giving a scale of -6, a division by a million.
        size_t k = i;
        while (k > 0 && tokens_[k - 1].kind == TokenKind::Comma) --k;
        bool afterDigits = k > 0 && (isPlaceholder(tokens_[k - 1].kind) || tokens_[k - 1].kind == TokenKind::Point);
        if (afterDigits && beforeExponent) {
            section_.scalePower -= 3;
        } else {
            appendLiteral(",");
        }
    }

    // Whole part, numerator and denominator are runs of placeholders (the denominator may be a
    // number); literals between the whole part and the denominator belong to the fraction.
    void buildFraction() {
        // The cast is valid because classify picks a fraction only after finding a bar. For the
        // tokens Hash, Literal, Question, Slash, Question the bar is 3, the numerator 2 up to 3,
        // the whole part ends at 1 and the denominator is 4 up to 5.
        size_t bar = static_cast<size_t>(findFractionBar());
        size_t numeratorEnd = previousNonLiteral(bar) + 1;
        size_t numeratorStart = numeratorEnd - 1;
        while (numeratorStart > 0 && isPlaceholder(tokens_[numeratorStart - 1].kind)) --numeratorStart;
        // Ends at 0 when no placeholder comes before the numerator; integerDigits then stays 0 and
        // the fraction has no whole part.
        size_t integerEnd = numeratorStart;
        while (integerEnd > 0 && !isPlaceholder(tokens_[integerEnd - 1].kind)) --integerEnd;
        size_t denominatorStart = nextNonLiteral(bar);
        size_t denominatorEnd = denominatorStart + 1;
        if (tokens_[denominatorStart].kind == TokenKind::Digits) {
            const Token& d = tokens_[denominatorStart];
            int fixed = 0;
            // The bound is tested before each step, so the result stays below 1,000,000,000 and
            // fits an int however long the number is.
            for (uint32_t k = 0; k < d.length && fixed < 100000000; ++k)
                fixed = fixed * 10 + (pool_[d.offset + k] - '0');
            section_.fixedDenominator = fixed;
        } else {
            while (denominatorEnd < tokens_.size() && isPlaceholder(tokens_[denominatorEnd].kind)) ++denominatorEnd;
        }
        for (size_t i = 0; i < integerEnd; ++i) section_.integerDigits += isPlaceholder(tokens_[i].kind);
        int integerSeen = 0;
        for (size_t i = 0; i < tokens_.size(); ++i) {
            const Token& t = tokens_[i];
            // Marks which literals belong to the fraction: Inside lies between numerator and
            // denominator, Separator between whole part and numerator. With no whole part there is
            // nothing to separate, so those literals are Outside.
            FractionZone zone = i >= numeratorEnd && i < denominatorStart ? FractionZone::Inside
                                : i >= integerEnd && i < numeratorStart && section_.integerDigits > 0
                                    ? FractionZone::Separator
                                    : FractionZone::Outside;
            if (i == bar) {
                add(ItemKind::FractionBar);
            } else if (i >= denominatorStart && i < denominatorEnd) {
                if (section_.fixedDenominator > 0) {
                    Item& item = add(ItemKind::Digit);
                    item.part = DigitPart::Denominator;
                    item.placeholder = 'N';  // the number itself
                } else {
                    section_.denominatorZeros += t.kind == TokenKind::Zero;
                    // Denominator positions count up from the left, while numerator and whole part
                    // count down to 0 at their last digit.
                    addDigit(t.kind, DigitPart::Denominator, section_.denominatorDigits++);
                }
            } else if (i >= numeratorStart && i < numeratorEnd) {
                addDigit(t.kind, DigitPart::Numerator, static_cast<int>(numeratorEnd - 1 - i));
                ++section_.numeratorDigits;
            } else if (isPlaceholder(t.kind) && i < integerEnd) {
                ++integerSeen;
                addDigit(t.kind, DigitPart::Integer, section_.integerDigits - integerSeen);
            } else if (t.kind == TokenKind::Percent) {
                section_.scalePower += 2;
                appendLiteral("%", zone);
            } else if (t.kind == TokenKind::Comma && integerSeen > 0 && integerSeen < section_.integerDigits) {
                section_.grouping = true;
            } else {
                // Also takes placeholders that come after the denominator, which are shown as
                // written.
                literalOf(t, zone);
            }
        }
    }

    // Emits the parts in order, treating every "m" as a month at first; resolveMinutes can decide
    // only when the parts on both sides exist.
    void buildDate() {
        for (size_t i = 0; i < tokens_.size(); ++i) {
            const Token& t = tokens_[i];
            if (t.kind == TokenKind::DateLetter) {
                addDatePart(fieldOfLetter(t.letter), t.count);
            } else if (t.kind == TokenKind::Elapsed) {
                DateField f = t.letter == 'h'   ? DateField::ElapsedHours
                              : t.letter == 'm' ? DateField::ElapsedMinutes
                                                : DateField::ElapsedSeconds;
                addDatePart(f, t.count);
            } else if (t.kind == TokenKind::AmPm || t.kind == TokenKind::AOrP) {
                // 'F' stands for the full AM/PM mark; otherwise the letter keeps the case of the
                // format. Either one switches every hour of the section to twelve-hour form.
                add(ItemKind::AmPm).placeholder = t.kind == TokenKind::AmPm ? 'F' : t.letter;
                section_.twelveHour = true;
            } else if (t.kind == TokenKind::Point && followsSeconds() && i + 1 < tokens_.size() &&
                       tokens_[i + 1].kind == TokenKind::Zero) {
                // Takes at most three zeros, the most renderDate's digit buffer holds. For "ss.00"
                // the end is two past the point, so the width is 2; a fourth zero is left to
                // become a literal.
                size_t end = i + 1;
                while (end < tokens_.size() && end - i <= 3 && tokens_[end].kind == TokenKind::Zero) ++end;
                appendLiteral(".");
                int digits = static_cast<int>(end - i - 1);
                addDatePart(DateField::SubSecond, static_cast<uint32_t>(digits));
                // The section keeps its finest precision, since a value is rounded once for all
                // its parts.
                section_.subSecondDigits = std::max(section_.subSecondDigits, digits);
                // The loop's own increment then lands on the first token not taken.
                i = end - 1;
            } else {
                literalOf(t);
            }
        }
        resolveMinutes();
    }

    static DateField fieldOfLetter(char letter) {
        switch (letter) {
        case 'y': return DateField::Year;
        case 'm': return DateField::Month;
        case 'd': return DateField::Day;
        case 'h': return DateField::Hour;
        default: return DateField::Second;
        }
    }

    // Looks for the nearest date part before the point, passing over literals and AM/PM marks.
    // After "h:mm" it finds no second, so the point there is a literal.
    bool followsSeconds() const {
        for (auto it = section_.items.rbegin(); it != section_.items.rend(); ++it) {
            if (it->kind != ItemKind::DatePart) continue;
            return it->field == DateField::Second || it->field == DateField::ElapsedSeconds;
        }
        return false;
    }

    // "m" and "mm" are minutes right after an hour or right before a second.
    void resolveMinutes() {
        // Looks at the nearest date part on each side, whatever literals stand between, and leaves
        // names ("mmm" and longer) alone. In "m/d/yyyy h:mm" the first "m" has no part before it
        // and a day after it, so it stays a month; "mm" follows an hour and becomes minutes.
        auto& items = section_.items;
        auto isPart = [](const Item& item) { return item.kind == ItemKind::DatePart; };
        for (size_t i = 0; i < items.size(); ++i) {
            if (!isPart(items[i]) || items[i].field != DateField::Month || items[i].width > 2) continue;
            bool minute = false;
            for (size_t k = i; k-- > 0;) {
                if (!isPart(items[k])) continue;
                minute = items[k].field == DateField::Hour || items[k].field == DateField::ElapsedHours;
                break;
            }
            for (size_t k = i + 1; !minute && k < items.size(); ++k) {
                if (!isPart(items[k])) continue;
                minute = items[k].field == DateField::Second || items[k].field == DateField::ElapsedSeconds;
                break;
            }
            if (minute) items[i].field = DateField::Minute;
        }
        // Must run after the loop above, or the minutes of "h:mm" would still count as a month.
        for (const Item& item : items) {
            if (isPart(item) &&
                (item.field == DateField::Year || item.field == DateField::Month || item.field == DateField::Day)) {
                section_.hasDateFields = true;
            }
        }
    }

    void addDatePart(DateField field, uint32_t width) {
        Item& item = add(ItemKind::DatePart);
        item.field = field;
        // The width field has 8 bits, so longer runs are capped instead of wrapping.
        item.width = static_cast<uint8_t>(std::min<uint32_t>(width, 255));
    }

    void addDigit(TokenKind kind, DigitPart part, int position) {
        Item& item = add(ItemKind::Digit);
        item.placeholder = placeholderChar(kind);
        // Records for each part whether it has a "0" or a "?"; "#" leaves no mark.
        if (kind != TokenKind::Hash) {
            section_.placeholders[static_cast<size_t>(part)] |= kind == TokenKind::Zero ? hasZero : hasQuestion;
        }
        item.part = part;
        item.position = static_cast<uint16_t>(std::min(position, 65535));
    }

    // The reference is good until the next add, which may move the vector's items.
    Item& add(ItemKind kind) {
        Item item;
        item.kind = kind;
        section_.items.push_back(item);
        return section_.items.back();
    }

    void literalOf(const Token& t, FractionZone zone = FractionZone::Outside) {
        // These two kinds have their text in the pool; the others carry a view of their source.
        if (t.kind == TokenKind::Literal || t.kind == TokenKind::Digits) {
            appendLiteral(std::string_view(pool_).substr(t.offset, t.length), zone);
        } else {
            appendLiteral(t.source, zone);
        }
    }

    // Adjacent literals of one zone become one item.
    void appendLiteral(std::string_view text, FractionZone zone = FractionZone::Outside) {
        // An empty text adds no item, which keeps the item count meaningful for compileFormat's
        // test of a plain General.
        if (text.empty()) return;
        auto& items = section_.items;
        // An item is one offset and length, so it can grow only while its text ends where the pool
        // ends. A change of zone starts a new item, since a fraction's literals must stay apart
        // from the rest.
        bool extend = !items.empty() && items.back().kind == ItemKind::Literal && items.back().zone == zone &&
                      items.back().offset + items.back().length == pool_.size();
        if (!extend) {
            Item& item = add(ItemKind::Literal);
            item.offset = static_cast<uint32_t>(pool_.size());
            item.zone = zone;
        }
        std::string copy(text);  // `text` may point into the pool being appended to
        pool_.append(copy);
        items.back().length += static_cast<uint32_t>(copy.size());
    }

    const std::vector<Token>& tokens_;
    // Shared by all sections of a format. Items hold offsets, not pointers, because appending may
    // move its memory.
    std::string& pool_;
    Section section_;
};

}  // namespace

bool Condition::matches(double value) const {
    switch (op) {
    case CompareOp::Less: return value < operand;
    case CompareOp::LessEqual: return value <= operand;
    case CompareOp::Greater: return value > operand;
    case CompareOp::GreaterEqual: return value >= operand;
    case CompareOp::Equal: return value == operand;
    case CompareOp::NotEqual: return value != operand;
    // A section without a condition matches nothing here, so callers must handle that case
    // themselves.
    case CompareOp::None: return false;
    }
    return false;
}

// True when no positive value can meet the condition: "<0" and "=0" qualify, "<5" does not.
// Operators that reach upwards, and no operator, give false.
bool Condition::onlyNonPositive() const {
    switch (op) {
    case CompareOp::Less:
    case CompareOp::LessEqual:
    case CompareOp::Equal: return operand <= 0;
    default: return false;
    }
}

// Compiles each section in order into one shared literal pool, then decides which sections serve
// numbers and which one serves text.
CompiledFormat compileFormat(std::string_view code) {
    CompiledFormat compiled;
    std::vector<std::string_view> texts = splitSections(code);
    // More than four sections leaves the result marked unusable, with no sections in it.
    if (texts.size() > 4) {
        compiled.unusable = true;
        return compiled;
    }
    for (std::string_view text : texts) {
        std::string_view system = systemFormatOf(text);
        LexedSection lexed = lexSection(system.empty() ? text : system, compiled.literals);
        // The builder lives just for this statement, while `lexed`, which it refers to, is still
        // alive.
        compiled.sections.push_back(SectionBuilder(lexed, compiled.literals).build());
    }
    const auto& sections = compiled.sections;
    int count = static_cast<int>(sections.size());
    // With four sections the last is for text whatever its kind. With fewer, the last is for text
    // when it has an "@", so a lone "@" leaves no number section.
    if (count == 4) {
        compiled.textSection = 3;
        compiled.numberSections = 3;
    } else if (sections.back().kind == SectionKind::Text) {
        compiled.textSection = count - 1;
        compiled.numberSections = count - 1;
    } else {
        compiled.numberSections = count;
    }
    const Section& first = sections.front();
    // True for an empty code or a bare General. A literal beside General adds a second item and
    // rules it out, as does a native zero digit.
    compiled.general =
        count == 1 &&
        (first.empty || (first.kind == SectionKind::General && first.items.size() == 1 && first.nativeZero == 0));
    return compiled;
}

}  // namespace tabulon::numfmt
