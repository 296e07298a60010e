/*
 * Holds a workbook archive in memory with a list of its parts, unpacks parts on demand and writes
 * a new archive with the changes. A part may rest on its original entry in archive_, hold unpacked
 * content, or carry replacement data that is already deflated. Methods reach a part by name
 * through find, which uses two maps of positions, so whatever adds or removes parts must keep the
 * maps in step. Content is swapped through hold, which maintains the count behind heldBytes, and
 * serialize picks the way to write each part from its state.
 */
#include "package/package.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <unordered_set>

#include "package/cfb.hpp"
#include "package/decrypt.hpp"
#include "package/part_names.hpp"
#include "package/streaming_inflater.hpp"
#include "package/zip_format.hpp"
#include "package/zip_writer.hpp"

namespace tabulon::package {

Package::Package() = default;
Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

Result<Package> Package::open(std::string fileBytes) {
    Package pkg;
    // Encrypted workbooks are compound files, not ZIP archives. The decrypted bytes take the place
    // of the given ones, so the entries read below refer to them.
    if (startsWithCompoundFileSignature(fileBytes)) {
        auto decrypted = decryptPackage(fileBytes);
        RETURN_IF_ERROR(decrypted);
        pkg.archive_ = std::move(*decrypted);
    } else {
        pkg.archive_ = std::move(fileBytes);
    }
    auto entries = readZipDirectory(pkg.archive_);
    RETURN_IF_ERROR(entries);
    pkg.parts_.reserve(entries->size());
    for (ZipEntry& entry : *entries) {
        if (entry.isDirectory()) continue;
        std::string name = normalizePartName(entry.name);
        if (name.empty()) continue;
        pkg.parts_.push_back(Part{std::move(name), std::move(entry), nullptr, false, nullptr, std::nullopt});
    }
    pkg.reindex();
    return pkg;
}

// try_emplace keeps the first position, so of several parts with one name, lookups find the
// earliest. The later ones stay in parts_, where serialize notices them.
void Package::reindex() {
    index_.clear();
    exact_.clear();
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        index_.try_emplace(partNameKey(parts_[i].name), i);
        exact_.try_emplace(parts_[i].name, i);
    }
}

// An exact spelling wins over a match by key, so two parts whose keys coincide can each be reached
// by their own name. The pointer leads into parts_ and holds only until a part is added or
// removed.
const Package::Part* Package::find(std::string_view name) const {
    std::string wanted = normalizePartName(name);
    if (auto exact = exact_.find(wanted); exact != exact_.end()) return &parts_[exact->second];
    auto it = index_.find(partNameKey(wanted));
    return it == index_.end() ? nullptr : &parts_[it->second];
}

Package::Part* Package::find(std::string_view name) {
    // The cast is sound because this overload runs on a non-const Package.
    return const_cast<Part*>(static_cast<const Package*>(this)->find(name));
}

bool Package::hasPart(std::string_view name) const { return find(name) != nullptr; }

std::uint64_t Package::declaredSize(std::string_view name) const {
    const Part* part = find(name);
    if (!part) return 0;
    if (part->deflated) return part->deflated->size;
    if (part->content || !part->original) return part->content ? part->content->size() : 0;
    const ZipEntry& entry = *part->original;
    // The entry's stated size is capped by the most its compressed bytes could unpack to, so an
    // absurd claim does not pass through. Adding 1 keeps the cap above zero for an entry without
    // data.
    return std::min(entry.uncompressedSize, (entry.compressedSize + 1) * maxDeflateRatio);
}

bool Package::plausibleSize(std::string_view name) const {
    const Part* part = find(name);
    // Just an original entry not yet unpacked can be implausible; other parts have a known size,
    // and a missing part counts as plausible.
    if (!part || part->deflated || part->content || !part->original) return true;
    return part->original->uncompressedSize <= plausibleInflatedSize(*part->original);
}

bool Package::samePart(std::string_view a, std::string_view b) const {
    const Part* part = find(a);
    // Two missing names are not the same part, although both lookups give null.
    return part && part == find(b);
}

std::string Package::partName(std::string_view name) const {
    const Part* part = find(name);
    return part ? part->name : std::string();
}

std::vector<std::string> Package::partNames() const {
    std::vector<std::string> names;
    names.reserve(parts_.size());
    for (const Part& p : parts_) names.push_back(p.name);
    return names;
}

// Unpacks a part on first use and keeps the content, so later calls are cheap. The view points
// into that content and ends when it is replaced or released, as by setPart, releasePart or
// removePart.
Result<std::string_view> Package::part(std::string_view name) {
    Part* p = find(name);
    if (!p) return makeError("zip: file does not exist: " + normalizePartName(name));
    if (!p->content && p->deflated) {
        // Read again after a save, as a session may go on changing the workbook.
        ZipEntry entry;
        // decodeEntryData works from a ZIP entry, so one is filled in with the deflated part's own
        // numbers.
        entry.method = zipMethodDeflated;
        entry.crc32 = p->deflated->crc32;
        entry.compressedSize = p->deflated->compressed.size();
        entry.uncompressedSize = p->deflated->size;
        auto content = decodeEntryData(p->deflated->compressed, entry);
        RETURN_IF_ERROR(content);
        hold(*p, std::make_unique<PartBytes>(std::move(*content)));
    }
    if (!p->content) {
        // A part with neither content nor deflated data has its original entry: new parts are
        // given one of the two, and releasePart empties unchanged parts alone.
        auto content = readZipEntry(archive_, *p->original);
        RETURN_IF_ERROR(content);
        hold(*p, std::make_unique<PartBytes>(std::move(*content)));
    }
    return p->content->view();
}

Result<PartPrefix> Package::leadingBytes(std::string_view name, const std::function<bool(std::string_view)>& enough) {
    Part* p = find(name);
    if (p && !p->content && p->original->method == zipMethodDeflated && !(p->original->flags & zip::flagEncrypted)) {
        Result<std::string_view> raw = rawEntryData(archive_, *p->original);
        RETURN_IF_ERROR(raw);
        StreamingInflater inflater(*raw, *p->original);
        // Pieces grow to a step, not without bound: a caller that wants half the part should not
        // get the whole of it.
        constexpr std::size_t firstPiece = std::size_t{64} << 10, largestPiece = std::size_t{2} << 20;
        // The steps are 64, 128, 256 KiB and so on up to 2 MiB, each on top of what is already
        // unpacked.
        for (std::size_t piece = firstPiece;; piece = std::min(2 * piece, largestPiece)) {
            RETURN_IF_ERROR(inflater.inflateTo(inflater.output().size() + piece));
            // Tested before enough, so that a part unpacked to its end is kept and the call to
            // part below returns it without unpacking again.
            if (inflater.finished()) {
                hold(*p, std::make_unique<PartBytes>(std::move(inflater).take()));
                break;
            }
            // A prefix is handed over and not kept, so a later call starts again from the
            // beginning.
            if (enough(inflater.output())) return PartPrefix::leading(std::move(inflater).take());
        }
    }
    Result<std::string_view> whole = part(name);
    RETURN_IF_ERROR(whole);
    return PartPrefix::whole(*whole);
}

void Package::releasePart(std::string_view name) {
    Part* p = find(name);
    // Lets go only of what can be unpacked from the archive again; changed content may exist
    // nowhere else.
    if (p && p->original && !p->changed) hold(*p, nullptr);
}

// Parts are read on several threads at once (a sheet beside its shared strings), so the count
// they share is changed atomically.
void Package::hold(Part& part, std::unique_ptr<PartBytes> content) {
    // Assigning content without going through here would make heldBytes drift. Null counts as 0,
    // so passing it releases the content. Only the count is atomic: the part itself is not, so two
    // threads must not load or release the same part at once.
    std::atomic_ref<std::size_t> held(heldContent_);
    held -= part.content ? part.content->size() : 0;
    part.content = std::move(content);
    held += part.content ? part.content->size() : 0;
}

std::size_t Package::heldBytes() const {
    // Capacity, not size, is the memory the archive takes up. Deflated replacement data is not
    // part of the sum.
    return archive_.capacity() + std::atomic_ref<std::size_t>(heldContent_).load();
}

Result<std::vector<Relationship>> Package::relationships(std::string_view sourcePart) {
    std::string source = normalizePartName(sourcePart);
    std::string relsName = relationshipsPartName(source);
    // A part without a relationships part has no relationships, which is an empty list and not an
    // error.
    if (!hasPart(relsName)) return std::vector<Relationship>{};
    auto xml = part(relsName);
    RETURN_IF_ERROR(xml);
    return parseRelationships(*xml, source);
}

// The table is parsed on first use and kept; callers change it through the pointer. From then on
// the table is what gets saved, and serialize overwrites the part with it. A failed parse stores
// nothing, so the next call tries again.
Result<ContentTypes*> Package::contentTypes() {
    if (!contentTypes_) {
        if (!hasPart(contentTypesPartName)) {
            contentTypes_ = std::make_unique<ContentTypes>();
        } else {
            auto xml = part(contentTypesPartName);
            RETURN_IF_ERROR(xml);
            auto parsed = ContentTypes::parse(*xml);
            RETURN_IF_ERROR(parsed);
            contentTypes_ = std::make_unique<ContentTypes>(std::move(*parsed));
        }
    }
    return contentTypes_.get();
}

void Package::setPart(std::string_view name, std::string bytes) {
    if (Part* p = find(name)) {
        hold(*p, std::make_unique<PartBytes>(std::move(bytes)));
        // The original entry stays in the part, but this flag keeps storedEntry and serialize from
        // using it. The deflated data and the layout describe the old bytes and must go.
        p->changed = true;
        p->deflated.reset();
        p->layout.reset();
        return;
    }
    // Added without content so that hold counts its size. Earlier positions do not move, so the
    // maps just gain the last one and need no reindex.
    parts_.push_back(Part{normalizePartName(name), std::nullopt, nullptr, true, nullptr, std::nullopt});
    hold(parts_.back(), std::make_unique<PartBytes>(std::move(bytes)));
    index_.try_emplace(partNameKey(parts_.back().name), parts_.size() - 1);
    exact_.try_emplace(parts_.back().name, parts_.size() - 1);
}

void Package::setDeflatedPart(std::string_view name, DeflatedPart deflated) {
    setPart(name, {});
    Part* p = find(name);
    // The empty content from setPart must go, or part would return it instead of unpacking the
    // deflated data.
    hold(*p, nullptr);
    p->deflated = std::make_unique<DeflatedPart>(std::move(deflated));
}

void Package::setSegmentedPart(std::string_view name, SegmentedPart segmented) {
    const SegmentLayout layout = segmented.layout;
    setDeflatedPart(name, std::move(static_cast<DeflatedPart&>(segmented)));
    // Set last, because setDeflatedPart goes through setPart, which clears the layout.
    find(name)->layout = layout;
}

const DeflatedPart* Package::deflatedPart(std::string_view name) const {
    const Part* p = find(name);
    return p ? p->deflated.get() : nullptr;
}

std::optional<SegmentLayout> Package::segmentLayout(std::string_view name) const {
    const Part* p = find(name);
    return p ? p->layout : std::nullopt;
}

const ZipEntry* Package::storedEntry(std::string_view name) const {
    const Part* p = find(name);
    // A changed part gives null even if it came from the archive, as its entry describes the old
    // bytes.
    return p && !p->changed && p->original ? &*p->original : nullptr;
}

Result<std::string_view> Package::storedData(const ZipEntry& entry) const { return rawEntryData(archive_, entry); }

void Package::removePart(std::string_view name) {
    Part* p = find(name);
    if (!p) return;
    // Takes the size off the count before the part disappears. The erase then shifts later parts
    // down by one, so all positions are built anew.
    hold(*p, nullptr);
    parts_.erase(parts_.begin() + (p - parts_.data()));
    reindex();
}

Result<std::string> Package::serialize() {
    // Readers differ in which of two same-named entries they take, so whichever copy we kept,
    // some reader would see the other and the change would look lost.
    std::unordered_set<std::string_view> names;
    for (const Part& p : parts_)
        if (!names.insert(p.name).second) return makeError("zip: the archive holds two entries named " + p.name);
    // Must come before the sizes are summed and the tasks started, since it may add a part. That
    // can move parts_ in memory, so names, which holds views into it, is not used after this.
    if (contentTypes_) setPart(contentTypesPartName, contentTypes_->serialize());
    ZipWriter writer;
    // Changed parts deflate to less than their size, or are stored; room that stays unused costs
    // address space only.
    std::size_t bytes = archive_.size();
    // A ZIP archive stores each name twice, in the local header and in the central directory,
    // hence the factor 2: a 20-byte name reserves 296 bytes.
    for (const Part& p : parts_)
        bytes += (p.content && p.changed ? p.content->size() : 0) + (p.deflated ? p.deflated->compressed.size() : 0) +
                 2 * (p.name.size() + 128);
    writer.reserve(bytes);
    // Large changed parts still held as text (sheets and shared strings come deflated already) are
    // deflated at once, each on a thread of its own; the archive is then written in order.
    constexpr std::size_t deflatedApart = std::size_t{1} << 20;
    std::vector<std::future<Result<ZipWriter::Deflated>>> deflating(parts_.size());
    // The other futures stay invalid, which the loop below takes as the sign to write the part
    // directly. The tasks use the writer and the content, so both must outlive them: on an early
    // return the futures' destructors wait, and deflating is destroyed before writer, being
    // declared after it.
    for (std::size_t i = 0; i < parts_.size(); ++i)
        if (parts_[i].content && parts_[i].changed && parts_[i].content->size() >= deflatedApart)
            deflating[i] = std::async(
                std::launch::async, [&writer, content = parts_[i].content->view()] { return writer.deflate(content); });
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const Part& p = parts_[i];
        Status written;
        // Comes first, so a part that part has meanwhile unpacked is still written from its
        // deflated data.
        if (p.deflated) {
            const DeflatedPart& d = *p.deflated;
            written = writer.addDeflated(p.name, d.compressed, d.crc32, d.size,
                                         p.layout ? encodeSegmentLayout(*p.layout) : std::string());
        } else if (deflating[i].valid()) {
            Result<ZipWriter::Deflated> deflated = deflating[i].get();
            written = deflated ? writer.addFile(p.name, p.content->view(), *deflated) : Error{deflated.error()};
        } else if (p.changed) {
            written = writer.addFile(p.name, p.content->view());
        } else {
            // Unchanged parts are copied in their compressed form, with no unpacking or deflating.
            auto raw = rawEntryData(archive_, *p.original);
            RETURN_IF_ERROR(raw);
            written = writer.copyEntry(p.name, *p.original, *raw);
        }
        if (!written) return Error{written.error()};
    }
    return writer.finish();
}

}  // namespace tabulon::package
