/*
 * Fills a record's members from JSON text. bindRecord gets the end of the value from scanValue,
 * lets a Binder walk that part with a Cursor, and runs checkRequired on the stored results last.
 * The Binder writes through the target pointer of each MemberSlot and carries on after a type
 * mismatch, reporting only the first. Every path through it has to consume exactly the value it
 * was called for, or the cursor loses its place.
 */
#include "json/binding.hpp"

#include "json/reader.hpp"

#include <charconv>

namespace tabulon::json {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

// Compares a key with a member's ASCII key without regard to case. Unicode case
// folding also maps the long s (U+017F) to s and the Kelvin sign (U+212A) to k.
bool equalIgnoringCase(std::string_view key, std::string_view memberKey) {
    // `i` counts bytes of the key separately from the loop, because one wanted letter may match
    // two or three bytes. It moves only past bytes that matched, so it never exceeds key.size()
    // and substr cannot throw.
    std::size_t i = 0;
    for (const char wanted : memberKey) {
        const char lower = lowerAscii(wanted);
        if (i < key.size() && lowerAscii(key[i]) == lower) {
            ++i;
        } else if (lower == 's' && key.substr(i, 2) == "\xC5\xBF") {
            i += 2;
        } else if (lower == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {
            i += 3;
        } else {
            return false;
        }
    }
    // Bytes left over mean no match, as with the key "names" for the member "name".
    return i == key.size();
}

// An exact match anywhere in the list wins over one that ignores case, so members that differ only
// in case each get their own key. Among inexact matches the first in the list is taken.
const MemberSlot* findMember(std::string_view key, std::span<const MemberSlot> members) {
    for (const MemberSlot& member : members) {
        if (member.key == key) return &member;
    }
    for (const MemberSlot& member : members) {
        if (equalIgnoringCase(key, member.key)) return &member;
    }
    return nullptr;
}

std::string_view kindName(Cursor::Kind kind) {
    switch (kind) {
    case Cursor::Kind::boolean: return "bool";
    case Cursor::Kind::number: return "number";
    case Cursor::Kind::string: return "string";
    case Cursor::Kind::array: return "array";
    case Cursor::Kind::object: return "object";
    case Cursor::Kind::null: break;
    }
    return "null";
}

// Keeps a reference to the cursor and a view of the record name, so both must outlive the Binder.
class Binder {
public:
    Binder(Cursor& cursor, std::string_view recordName) : cursor_(cursor), recordName_(recordName) {}

    // Goes through the whole value, storing what fits; the first mismatch is kept.
    void bindTopLevel(std::span<const MemberSlot> members) {
        const Cursor::Kind kind = cursor_.peek();
        // A null body is no mismatch: it leaves the members as they were, and checkRequired then
        // decides.
        if (kind == Cursor::Kind::null) return;
        if (kind != Cursor::Kind::object) {
            mismatch(kindName(kind), recordName_, "object");
            return;
        }
        cursor_.enterObject();
        std::string key;
        while (cursor_.nextMember(key)) {
            const MemberSlot* member = findMember(key, members);
            // Unknown keys and null values are skipped, so a null leaves the member's earlier
            // value in place.
            if (member == nullptr || cursor_.peek() == Cursor::Kind::null) {
                cursor_.skipValue();
                continue;
            }
            // The pointer type held in the target selects the store overload. A repeated key is
            // stored again, so its last fitting value stays.
            std::visit([&](auto* target) { store(*member, target); }, member->target);
        }
    }

    const std::string& firstMismatch() const { return firstMismatch_; }

private:
    // To be called while the offending value is still unread, because it skips that value to bring
    // the cursor to the next one.
    void mismatch(std::string_view kind, std::string_view target, std::string_view type) {
        if (firstMismatch_.empty()) {
            firstMismatch_ =
                "cannot decode " + std::string(kind) + " into " + std::string(target) + " of type " + std::string(type);
        }
        cursor_.skipValue();
    }

    std::string memberPath(const MemberSlot& member) const {
        return std::string(recordName_) + "." + std::string(member.key);
    }

    void store(const MemberSlot& member, std::string* target) {
        const Cursor::Kind kind = cursor_.peek();
        if (kind != Cursor::Kind::string) return mismatch(kindName(kind), memberPath(member), "string");
        *target = cursor_.readString();
    }

    void store(const MemberSlot& member, std::int64_t* target) {
        const Cursor::Kind kind = cursor_.peek();
        if (kind != Cursor::Kind::number) return mismatch(kindName(kind), memberPath(member), "integer");
        // readNumber has consumed the literal, so the failure below records its message directly;
        // calling mismatch would skip a second value.
        const std::string_view literal = cursor_.readNumber();
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        // "1.5" and "1e3" stop before the end of the literal, and 9223372036854775808 is out of
        // range, so all three fail and leave the target untouched.
        if (error != std::errc() || end != literal.data() + literal.size()) {
            if (firstMismatch_.empty()) {
                firstMismatch_ =
                    "cannot decode number " + std::string(literal) + " into " + memberPath(member) + " of type integer";
            }
            return;
        }
        *target = value;
    }

    // Checks the list and keeps where it starts; its records are read when they are written.
    void store(const MemberSlot& member, TextRecords* target) {
        const Cursor::Kind kind = cursor_.peek();
        const std::string path = memberPath(member);
        if (kind != Cursor::Kind::array) return mismatch(kindName(kind), path, "array of objects");
        // Copied before the array is entered, so that the list can be read again from its
        // beginning.
        const Cursor start = cursor_;
        // Counts objects and nulls but not mismatched elements: [{}, null, 3] gives 2 and records
        // a mismatch for the number.
        std::size_t count = 0;
        cursor_.enterArray();
        while (cursor_.nextElement()) {
            const Cursor::Kind element = cursor_.peek();
            if (element == Cursor::Kind::null) {
                cursor_.readNull();
                ++count;
            } else if (element != Cursor::Kind::object) {
                mismatch(kindName(element), path, "object");
            } else {
                checkTextRecord(path);
                ++count;
            }
        }
        *target = TextRecords(start, count);
    }

    // Keys are not compared with anything here; each value only has to be a string or null. One of
    // another kind is recorded under the list's path, and the walk continues.
    void checkTextRecord(const std::string& path) {
        cursor_.enterObject();
        std::string key;
        while (cursor_.nextMember(key)) {
            const Cursor::Kind kind = cursor_.peek();
            if (kind == Cursor::Kind::string || kind == Cursor::Kind::null)
                cursor_.skipValue();
            else
                mismatch(kindName(kind), path, "string");
        }
    }

    Cursor& cursor_;
    std::string_view recordName_;
    std::string firstMismatch_;
};

// Missing is judged by the stored value and not by whether the key appeared, so a required string
// sent as "" or a required integer sent as 0 is reported too.
bool isMissing(const std::string* text) { return text->empty(); }
bool isMissing(const std::int64_t* number) { return *number == 0; }
bool isMissing(const TextRecords* list) { return !list->present(); }

// Collects every missing required member, one message per line with no newline at the end. The
// messages use member.name, whereas the mismatch messages use member.key.
Status checkRequired(std::string_view recordName, std::span<const MemberSlot> members) {
    std::string failures;
    for (const MemberSlot& member : members) {
        if (!member.required || !std::visit([](auto* target) { return isMissing(target); }, member.target)) {
            continue;
        }
        if (!failures.empty()) failures.push_back('\n');
        failures.append("Key: '").append(recordName).append(".").append(member.name);
        failures.append("' Error:Field validation for '").append(member.name).append("' failed on the 'required' tag");
    }
    if (failures.empty()) return {};
    return makeError(std::move(failures));
}

}  // namespace

Status bindRecord(std::string_view body, std::string_view recordName, std::span<const MemberSlot> members) {
    Result<std::size_t> end = scanValue(body);
    RETURN_IF_ERROR(end);
    Cursor cursor(body.substr(0, *end));
    Binder binder(cursor, recordName);
    binder.bindTopLevel(members);
    // A type mismatch is reported ahead of missing members. Members that did fit have already been
    // written by then, so after an error the record may be partly filled.
    if (!binder.firstMismatch().empty()) return makeError(binder.firstMismatch());
    return checkRequired(recordName, members);
}

}  // namespace tabulon::json
