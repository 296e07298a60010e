#pragma once
// A workbook package: the parts of a ZIP container, read on demand and written back as a whole.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "package/content_types.hpp"
#include "package/part_bytes.hpp"
#include "package/relationships.hpp"
#include "package/segmented_deflate.hpp"
#include "package/zip_reader.hpp"
#include "result.hpp"

namespace tabulon::package {

// The leading bytes of a part: all of them, held by the package, or a beginning held here.
class PartPrefix {
public:
    static PartPrefix whole(std::string_view bytes) { return PartPrefix(bytes, {}, true); }
    static PartPrefix leading(std::string bytes) { return PartPrefix({}, std::move(bytes), false); }
    std::string_view bytes() const { return isWhole_ ? whole_ : std::string_view(held_); }
    bool isWhole() const { return isWhole_; }

private:
    PartPrefix(std::string_view whole, std::string held, bool isWhole)
        : whole_(whole), held_(std::move(held)), isWhole_(isWhole) {}
    std::string_view whole_;
    std::string held_;
    bool isWhole_;
};

// Part names carry no leading '/' and match without regard to ASCII case. Where an archive holds
// names that differ only in case, an exact match wins, otherwise the first in archive order; every
// such part is kept and written back.
class Package {
public:
    Package();  // an empty package, for building a new workbook

    // Decrypts when the bytes start with the compound-document signature, then reads the archive's
    // directory; parts are inflated on first use.
    static Result<Package> open(std::string fileBytes);

    Package(Package&&) noexcept;
    Package& operator=(Package&&) noexcept;
    ~Package();

    bool hasPart(std::string_view name) const;
    // A part's size before it is read: what the directory declares, at most what its compressed
    // bytes can inflate to; once read or replaced, its bytes' size; 0 for no such part.
    std::uint64_t declaredSize(std::string_view name) const;
    // Whether that size is within a plausible ratio of the compressed bytes: memory prepared ahead
    // for a part that claims more would cost what it claims, not what it stores.
    bool plausibleSize(std::string_view name) const;
    // Whether both names find the same existing part.
    bool samePart(std::string_view a, std::string_view b) const;
    // The name of the part that the name finds, as the archive holds it: one text per part;
    // empty for no such part.
    std::string partName(std::string_view name) const;
    std::vector<std::string> partNames() const;  // archive order, new parts last

    // The part's bytes, inflated and checked on first use and kept; the view lives until the part
    // is replaced or removed.
    Result<std::string_view> part(std::string_view name);
    // The part's first bytes, inflated a piece at a time (each larger than the last) until
    // `enough` accepts what is out so far or the part ends; a part inflated to its end is checked
    // and kept as part() keeps it. A part held already, or not deflated, comes whole.
    Result<PartPrefix> leadingBytes(std::string_view name, const std::function<bool(std::string_view)>& enough);
    // Drops an unchanged part's inflated bytes, which are inflated again when next asked for;
    // every view of them ends here.
    void releasePart(std::string_view name);
    // The memory held: the archive and every part inflated or replaced.
    std::size_t heldBytes() const;

    // Relationships whose source is the given part ("" for the package); none when it has no
    // relationships part.
    Result<std::vector<Relationship>> relationships(std::string_view sourcePart);

    // The content-type table, parsed on first use; changes are written by serialize().
    Result<ContentTypes*> contentTypes();

    // Replaces a part's bytes, or adds the part at the end.
    void setPart(std::string_view name, std::string bytes);
    void removePart(std::string_view name);

    // The entry of a part as the archive holds it, and its compressed bytes; none for a part that
    // is new or changed since the open.
    const ZipEntry* storedEntry(std::string_view name) const;
    Result<std::string_view> storedData(const ZipEntry& entry) const;
    // Replaces a part with bytes deflated elsewhere; its text is inflated from them when read.
    void setDeflatedPart(std::string_view name, DeflatedPart deflated);
    // The same for bytes deflated as segments, whose layout the archive records for later saves.
    void setSegmentedPart(std::string_view name, SegmentedPart segmented);
    // The bytes of a part as one of the two set it; null for any other part.
    const DeflatedPart* deflatedPart(std::string_view name) const;
    // The layout of a part as setSegmentedPart set it; none for any other part.
    std::optional<SegmentLayout> segmentLayout(std::string_view name) const;

    // The whole package as a ZIP archive, parts in their original order: unchanged parts keep their
    // compressed bytes, changed and new ones are deflated. Fails for an archive that holds two
    // entries of one name.
    Result<std::string> serialize();

private:
    struct Part {
        std::string name;
        std::optional<ZipEntry> original;    // absent for parts added since the open
        std::unique_ptr<PartBytes> content;  // inflated or replaced bytes; views of them outlive moves
        bool changed = false;
        std::unique_ptr<DeflatedPart> deflated;  // replaced by bytes deflated elsewhere; content when read
        std::optional<SegmentLayout> layout;     // of deflated bytes set as segments
    };

    Part* find(std::string_view name);
    const Part* find(std::string_view name) const;
    void reindex();
    // Sets a part's bytes (none for null), keeping the count of the bytes held.
    void hold(Part& part, std::unique_ptr<PartBytes> content);

    std::string archive_;
    std::vector<Part> parts_;
    std::unordered_map<std::string, std::size_t> index_;  // lower-cased name -> first part
    std::unordered_map<std::string, std::size_t> exact_;  // name -> first part of exactly that name
    std::unique_ptr<ContentTypes> contentTypes_;
    mutable std::size_t heldContent_ = 0;  // the bytes of every part's content; changed atomically
};

}  // namespace tabulon::package
