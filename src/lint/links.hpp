// The link and image checks of a document: every link and image that the conversion would act
// on is gathered from the one reading of each page, settled at once when the page can tell, and
// otherwise kept in the document's book until its last page has been seen. Links are resolved as
// the conversion resolves them, so that what is said describes the written document.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/paths.hpp"
#include "diag/diagnostic.hpp"
#include "dom/charset/page.hpp"
#include "dom/reader.hpp"
#include "image/image.hpp"
#include "image/page.hpp"
#include "lint/emit.hpp"
#include "lint/externals.hpp"
#include "lint/html.hpp"

namespace folvane::lint::links {

// How the conversion treats a gathered value.
enum class LinkKind : uint8_t {
    Followed = 0,  // href of a: its target should be a page of the document
    Kept = 1,      // href of area and link, src of frame and iframe: only its file must exist
    Image = 2,     // src of img, and of input type="image"
};

// The attributes whose values the checks gather, and what the conversion does with each.
struct LinkPlace {
    std::string_view element;
    std::string_view attribute;
    LinkKind kind = LinkKind::Followed;
};
inline constexpr std::array<LinkPlace, 7> LINK_PLACES = {{
    {"a", "href", LinkKind::Followed},
    {"img", "src", LinkKind::Image},
    {"input", "src", LinkKind::Image},
    {"area", "href", LinkKind::Kept},
    {"link", "href", LinkKind::Kept},
    {"frame", "src", LinkKind::Kept},
    {"iframe", "src", LinkKind::Kept},
}};

struct PageLink {
    std::string value;  // the attribute value as the conversion's tree keeps it, UTF-8
    size_t offset = 0;  // of the value's first unit in the page text
    uint8_t place = 0;  // in LINK_PLACES
};

// Texts kept one after another in large blocks: a book of a million links holds a million short
// texts without an allocation each, and gives them all back at once.
class TextStore {
  public:
    struct Ref {
        uint32_t block = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
    };
    Ref add(std::string_view text) { return add({text}); }
    // The texts one after another, as one.
    Ref add(std::initializer_list<std::string_view> texts);
    std::string_view operator[](Ref ref) const;
    // The room its blocks hold.
    size_t bytes() const;

  private:
    std::vector<std::string> m_blocks;
};

// The hash by which a HashSlots table places a text.
struct TextHash {
    uint32_t operator()(std::string_view text) const {
        return static_cast<uint32_t>(std::hash<std::string_view>{}(text));
    }
};

// Numbers found again by their keys in one flat table, probed slot after slot (open addressing): a
// million entries cost a few bytes each, not a map node each. The keys are not held here: the table
// is bound once, as it is made, to `KeyOf`, which gives the key of a number (a text held elsewhere,
// or made again), and hashes them with `Hash`, as LLVM's DenseMapInfo binds a map to its keys. Each
// slot keeps its number's hash, so that a probe asks a number's key only where the hashes agree and
// growing asks none. Bound to what holds its keys, a table is neither copied nor moved.
template <typename KeyOf, typename Hash = TextHash>
class HashSlots {
  public:
    explicit HashSlots(KeyOf key_of, Hash hash = {}) : m_key_of(std::move(key_of)), m_hash(std::move(hash)) {}
    HashSlots(const HashSlots&) = delete;
    HashSlots& operator=(const HashSlots&) = delete;

    std::optional<uint32_t> find(std::string_view key) const {
        if (m_slots.empty()) return std::nullopt;
        const uint32_t hash = m_hash(key);
        for (size_t at = hash & mask(); m_slots[at].number != kFree; at = (at + 1) & mask()) {
            const Slot& slot = m_slots[at];
            if (slot.hash == hash && m_key_of(slot.number - 1) == key) return slot.number - 1;
        }
        return std::nullopt;
    }
    // Enters `number`, whose key is `key`, not entered yet.
    void add(uint32_t number, std::string_view key) {
        // At most half the slots taken, so that a search ends a few slots on.
        if ((m_count + 1) * 2 > m_slots.size()) {
            std::vector<Slot> old =
                std::exchange(m_slots, std::vector<Slot>(std::max<size_t>(16, m_slots.size() * 2)));
            for (const Slot& slot : old)
                if (slot.number != kFree) put(slot);
        }
        put(Slot{number + 1, m_hash(key)});
        ++m_count;
    }
    size_t size() const { return m_count; }

  private:
    static constexpr uint32_t kFree = 0;
    struct Slot {
        uint32_t number = kFree;  // the number + 1
        uint32_t hash = 0;        // of its key
    };
    size_t mask() const { return m_slots.size() - 1; }
    void put(Slot slot) {
        size_t at = slot.hash & mask();
        while (m_slots[at].number != kFree) at = (at + 1) & mask();
        m_slots[at] = slot;
    }

    KeyOf m_key_of;
    Hash m_hash;
    std::vector<Slot> m_slots;  // a power of two of them
    size_t m_count = 0;
};

// A number for each text, found again by the text's bytes, each text held once in a store of large
// blocks: the page table of a page of a million broken links keeps a million urls and keys without
// an allocation for each text.
class TextIndex {
  public:
    std::optional<uint32_t> find(std::string_view text) const;
    // The number of `text`: `number` unless the text has one already. `held`: where the index's
    // store holds the text already, not to be held twice.
    uint32_t add(std::string_view text, uint32_t number, std::optional<TextStore::Ref> held = std::nullopt);
    // The index's store, which others may share.
    TextStore& texts() { return m_texts; }
    const TextStore& texts() const { return m_texts; }
    // The text entered `n`th, from 0.
    std::string_view entered(uint32_t n) const { return m_texts[m_entries[n].text]; }

  private:
    struct Entry {
        TextStore::Ref text;
        uint32_t number = 0;
    };
    struct EntryText {
        const TextIndex* index;
        std::string_view operator()(uint32_t entry) const { return index->entered(entry); }
    };

    TextStore m_texts;
    // In blocks: a million entries are never copied into a doubled array.
    std::deque<Entry> m_entries;
    HashSlots<EntryText> m_slots{EntryText{this}};  // of the entries
};

// The pages a document's session has seen, numbered from 0 in the order their urls first came: a url
// shown again keeps its number and its first kind. The targets that the conversion skips enter here as
// pages, a million of them on a page of a million broken links: a url is held once, in the store of
// the table (which the link checks' targets share), and a page is found by its page key through the
// key made again from its url, not held once more.
class PageTable {
  public:
    // The number of the page of `url`, entered with `kind` when the url is new. `held`: where the
    // table's store holds the url already.
    uint32_t enter(std::string_view url, image::PageKind kind,
                   std::optional<TextStore::Ref> held = std::nullopt);
    std::optional<uint32_t> find(std::string_view url) const { return m_numbers.find(url); }
    // The first page seen whose url has the page key `key`.
    std::optional<uint32_t> of_key(std::string_view key) const { return m_by_key.find(key); }
    // The first page seen of a file: a link through another path to it reaches that page.
    std::optional<uint32_t> of_file(const base::paths::FileId& file) const;
    bool has_files() const { return !m_by_file.empty(); }

    size_t size() const { return m_kinds.size(); }
    image::PageKind kind(uint32_t page) const { return m_kinds[page]; }
    std::string_view url(uint32_t page) const { return m_numbers.entered(page); }
    // The store of the urls.
    TextStore& urls() { return m_numbers.texts(); }
    const TextStore& urls() const { return m_numbers.texts(); }

    // The file the diagnostics of an HTML page name, kept when the page is first shown as HTML. Only
    // an HTML page is named by what is said after its own judging (the verdicts on its links and on
    // the anchors it lacks): the million skipped targets of a page of broken links are neither held
    // here nor spelled.
    void name(uint32_t page, std::string_view file);
    bool named(uint32_t page) const { return m_files.contains(page); }
    // The file an HTML page was named by (throws for another page).
    std::string_view file(uint32_t page) const { return m_file_texts[m_files.at(page)]; }

  private:
    // The page key of page `number`'s url (which has one: a page is entered by its key only then).
    struct PageKey {
        const TextIndex* numbers;
        std::string operator()(uint32_t page) const;
    };

    TextIndex m_numbers;  // url bytes -> page number: the url entered nth is page n
    // By page number: a page of a million broken links enters a million skipped targets here.
    std::vector<image::PageKind> m_kinds;
    HashSlots<PageKey> m_by_key{PageKey{&m_numbers}};
    std::unordered_map<base::paths::FileId, uint32_t, base::paths::FileIdHash> m_by_file;
    std::unordered_map<uint32_t, TextStore::Ref> m_files;
    TextStore m_file_texts;
};

// A link or image whose verdict waits for the end of the document; its texts are in the store of
// what holds it. A million of them wait on a page of a million broken links: each holds only what a
// verdict and its diagnostic read.
struct BookEntry {
    // The excerpt, the link as written and its fragment (when it has one), one after another.
    TextStore::Ref texts;
    uint32_t excerpt_size = 0;
    uint32_t link_size = 0;
    uint32_t target = 0;  // in NamedTargets::targets
    uint32_t line = 1;
    uint32_t column = 1;
    uint32_t page = 0;  // the linking page
    uint8_t place = 0;  // in LINK_PLACES
    bool has_fragment = false;
    // An ExternalDocuments prefix sends the link into another document by folding its letters alone
    // (`link::externals::folded_only`): it is judged only by whether it names a file.
    bool sent_by_fold = false;

    LinkKind kind() const { return LINK_PLACES[place].kind; }
    std::string_view excerpt(const TextStore& store) const { return store[texts].substr(0, excerpt_size); }
    std::string_view link(const TextStore& store) const {
        return store[texts].substr(excerpt_size, link_size);
    }
    std::string_view fragment(const TextStore& store) const {
        return store[texts].substr(excerpt_size + link_size);
    }
};
struct Book {
    // In blocks: the book of a page of a hundred thousand links is never copied into a doubled array.
    std::deque<BookEntry> entries;
    TextStore texts;

    // The room its entries and their texts hold.
    size_t bytes() const { return entries.size() * sizeof(BookEntry) + texts.bytes(); }
};

enum class FileStatus : uint8_t { File = 0, Folder = 1, None = 2 };

// What a resolved url names; the links of a page name a few hundred of them again and again. What
// a verdict asks of the disk about its path is kept with it, not in maps keyed by the path: a page of
// a million broken links names a million targets, each asked once. Its page key and its path are
// those of its url, made again for each verdict rather than held a million times. Its file, asked
// only of a target that is no page of the document by its key, is kept aside
// (NamedTargets::target_files).
struct Target {
    TextStore::Ref url;  // in the store of the session's page table: the url of a page, once seen, too
    TextStore::Ref spelling;
    // The file the disk holds under the url's names in the charset of the page whose link first
    // named it, where the url's own path names nothing (`link::path_in_charset`): what the
    // verdicts on its links ask of the disk, and the path the answers kept here are of. An image is
    // read by its url alone, and its verdict asks of the url's own path.
    TextStore::Ref in_charset;
    bool found_in_charset = false;
    bool keyed = false;    // a link, not only an image, names it: its page key is asked
    bool spelled = false;  // `spelling` was asked
    std::optional<FileStatus> status;
    std::optional<std::optional<image::ImageKind>> image_kind;  // see image_kind
};

struct AnchorKey {
    uint32_t page = 0;
    uint64_t hash = 0;
    bool operator==(const AnchorKey&) const = default;
};
struct AnchorKeyHash {
    size_t operator()(const AnchorKey& k) const {
        return static_cast<size_t>(k.hash ^ (uint64_t{k.page} << 32));
    }
};

// Which verdicts on links the run writes once the conversion has ended: a refused document's run
// drops some of them unwritten and uncounted. The session makes only those, but for the first
// verdict of all, by which the run knows that the verdicts have begun.
struct VerdictsKept {
    bool broken = true;           // L0001
    bool not_in_document = true;  // L0004
};

// The targets the links of a document name. Each file is looked at once per document, however many
// links name it: a page of a hundred thousand links names a few hundred files. The link pass adds
// them, the verdicts keep with each what the disk says of it, and the session's page table shares
// the store of their urls; bound to that table, and so never moved.
struct NamedTargets {
    explicit NamedTargets(const PageTable& pages) : target_of_url(TargetUrl{&targets, &pages}) {}

    std::deque<Target> targets;
    TextStore texts;  // of the targets' spellings and of their names in their page's charset
    // The target of a url, if a link names it.
    struct TargetUrl {
        const std::deque<Target>* targets;
        const PageTable* pages;
        std::string_view operator()(uint32_t target) const { return pages->urls()[(*targets)[target].url]; }
    };
    HashSlots<TargetUrl> target_of_url;
    // By target: base::paths::found_file_id of its path, once asked.
    std::unordered_map<uint32_t, std::optional<std::optional<base::paths::FileId>>> target_files;
};

// What the disk said of a path, asked once per document however many links name it: the link pass
// asks it of images as it reads them, and the verdicts take an answer from here before they ask
// again. The session reads `image_good` before it tells of an image that failed to load.
struct DiskAnswers {
    std::unordered_map<std::string, FileStatus> file_status;
    std::unordered_map<std::string, std::optional<image::ImageKind>> image_kinds;
    std::unordered_map<std::string, std::optional<base::paths::FileId>> file_ids;
    std::unordered_map<std::string, std::string> spellings;  // base::paths::disk_spelling
    std::unordered_map<std::string, bool> image_good;        // by resolved image url
};

// Where things are first used, kept by the link pass for what the session tells later at that place
// (a failure of an image's loading, a page the page loop cannot open).
struct FirstUses {
    // Where each image that the checks found sound is first shown, by resolved image url: the
    // place a failure of its loading is told at.
    std::unordered_map<std::string, BookEntry> first_image_use;
    // Where a link to an address that the page loop cannot open (mailto:) is first written, by the
    // url the loop names that page by: the place its P0007 is told at.
    std::unordered_map<std::string, BookEntry> first_unopened_use;
    TextStore texts;  // of the uses above
};

// Which verdicts on links and images are made, as the run sets them: the link pass and the judging
// of the book read them.
struct Verdicts {
    VerdictsKept kept;
    const emit::PastCap* past_cap = nullptr;  // the codes the run shows no more of, when it says
    bool verdict_made = false;                // a verdict on a link was made: those the run drops need not be
    bool judged = true;  // false: the run writes no diagnostic of links or images, none is made
};

// What a document's session keeps for these checks, beside its page table, which holds the urls of
// the targets: bound to it, and so never moved.
struct SessionLinks {
    explicit SessionLinks(const PageTable& pages) : named(pages) {}

    std::unordered_set<AnchorKey, AnchorKeyHash> anchors;
    Book book;
    std::vector<externals::ExternalDocument> specifications;  // a list document's ExternalDocuments
    externals::CapturedLinks captured;
    NamedTargets named;
    DiskAnswers disk;
    FirstUses uses;
    Verdicts verdicts;
};

// The keyless 64-bit hash by which anchors are compared (SipHash-1-3 of the length and the bytes).
uint64_t anchor_hash(std::string_view name);

// The bytes of an attribute value as the conversion's tree keeps them: character references
// decoded, line breaks and NULs dropped but where a wide character precedes them.
std::string engine_value(std::span<const uint8_t> page, bool wide, size_t start, size_t end,
                         std::span<const dom::Entity> entities);
// The same over a pass's text, however it is held.
std::string engine_value(const diag::lint_pos::LineIndex& page, size_t start, size_t end,
                         std::span<const dom::Entity> entities);

// Gathers the links, images and anchors of one reading of a page.
class LinkChecker {
  public:
    // `names_charset`: the page's charset (`dom::charset::page_charset`), in which the names of its
    // links may stand on disk besides UTF-8.
    LinkChecker() = default;
    explicit LinkChecker(dom::charset::EncodingId names_charset) : m_names_charset(names_charset) {}
    dom::charset::EncodingId names_charset() const { return m_names_charset; }

    // A pass begins over the text that `text` holds, shared with the other checkers of the pass.
    void begin(std::shared_ptr<const diag::lint_pos::LineIndex> text);
    void token(const dom::Token& token);

    const std::deque<PageLink>& links() const { return m_links; }
    const std::deque<std::string>& anchors() const { return m_anchors; }
    // The links, given up by the checker.
    std::deque<PageLink> take_links() { return std::move(m_links); }

  private:
    void start_tag(const dom::StartTag& tag);

    std::shared_ptr<const diag::lint_pos::LineIndex> m_text =
        std::make_shared<const diag::lint_pos::LineIndex>();
    std::vector<dom::Entity> m_entities;  // the references read since the last tag
    // In blocks: a large page's hundreds of thousands of links are never copied into a doubled array.
    std::deque<PageLink> m_links;
    std::deque<std::string> m_anchors;
    dom::charset::EncodingId m_names_charset = dom::charset::EncodingId::Utf8;
};

// The link pass of an HTML page: L0005 into `out`, the rest settled or recorded in the book. The
// checker's links are used up; the urls of the targets they name join those of `pages`.
void check_links(SessionLinks& links, PageTable& pages, LinkChecker& checker, std::string_view page_url,
                 html::PassDiagnostics& out);

// Judges the book once the document's last page has been seen, each verdict said into `output` as it
// is made; a failure gives one P0008.
void judge_book(SessionLinks& links, const PageTable& pages, session::SessionOutput& output);

FileStatus file_status(DiskAnswers& disk, const std::string& path);
// The kind of an image file by its first bytes, as the conversion's loader judges it; none for a
// file that cannot be opened (no warning tells its kind).
std::optional<image::ImageKind> image_kind(DiskAnswers& disk, const std::string& path);
// base::paths::found_file_id and disk_spelling, asked of the disk once per path.
std::optional<base::paths::FileId> found_file_id(DiskAnswers& disk, const std::string& path);
const std::string& disk_spelling(DiskAnswers& disk, const std::string& path);

// The path a file url names, percent escapes decoded into the bytes of the file's name (which need
// not be UTF-8: the disk is asked by them); none for any other url or past the bound.
std::optional<std::string> file_path_bytes(std::string_view url);
// The same as text, for a person to read: invalid UTF-8 replaced.
std::optional<std::string> file_path(std::string_view url);

}  // namespace folvane::lint::links
