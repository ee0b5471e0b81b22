/*
 * Holds a program as a table of line entries pointing into two byte arenas: base_, the loaded
 * bytes, and edits_, where new text is appended as UTF-8. Changing a line stores its new bytes in
 * edits_ and repoints its entry; the old bytes stay behind as waste until maybe_compact finds
 * enough of it to copy the live lines together. place and forget keep the live byte counts and the
 * longest line in step with the table. The table holds at least one line, which clamp relies on.
 * Storing or compacting can move bytes, so line text is decoded or copied before a change.
 */
#include "editing/line_store.h"

#include "core/huge_pages.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Below this much unused arena a compaction is not worth its copy.
constexpr qsizetype kCompactFloor = 1 << 20;
// Entries keep offsets as quint32, so an arena stops at 4,294,967,295 bytes.
constexpr qsizetype kMaxArena = std::numeric_limits<quint32>::max();
constexpr qsizetype kMaxLine = (qsizetype(1) << 29) - 1;

bool all_ascii(QByteArrayView b) {
    for (char c : b)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool is_break(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Calls f(piece) for each piece of `text` between line breaks (CR LF, LF or CR).
template <class F> void for_each_piece(QStringView text, F f) {
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (!is_break(c))
            continue;
        f(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Runs for an empty text too, so n breaks give n + 1 pieces: "a\n" gives "a" and an empty
    // piece, where load makes only one line of it.
    f(text.mid(start));
}

bool has_break(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return is_break(c); });
}

// QChar units of valid UTF-8: one per sequence, two for the four-byte ones (surrogate pairs).
int utf16_length(QByteArrayView b) {
    int n = 0;
    for (char ch : b) {
        const auto c = static_cast<unsigned char>(ch);
        // Continuation bytes (80 to BF) add nothing, so sequences of two, three and four bytes
        // give 1 + 1 + 2 = 4 units.
        if ((c & 0xC0) != 0x80)
            ++n;
        if (c >= 0xF0)
            ++n;
    }
    return n;
}

void append_utf8(ByteArena& out, QStringView s) {
    const bool ascii = std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        out.append(s.toUtf8());
        return;
    }
    // Plain ASCII goes straight into the arena, one byte a character, without a temporary
    // QByteArray.
    char* d = out.grow(s.size());
    for (QChar c : s)
        *d++ = char(c.unicode());
}

bool whole_word_at(QStringView line, qsizetype at, qsizetype len) {
    return (at == 0 || !is_word_char(line[at - 1])) &&
           (at + len >= line.size() || !is_word_char(line[at + len]));
}

} // namespace

// The dot counts as part of a word, so a whole-word search for 5 passes over 1.5.
bool is_word_char(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.');
}

LineStore::LineStore() {
    lines_.push_back(LineRef{});
}

void LineStore::clear() {
    base_ = QByteArray();
    edits_ = ByteArena();
    lines_.assign(1, LineRef{});
    base_live_ = edits_live_ = 0;
    longest_ = 0;
    longest_count_ = 1;
    longest_known_ = true;
}

void LineStore::load(QByteArray bytes, bool latin1) {
    if (bytes.size() > kMaxArena)
        qFatal("LineStore: a text of more than 4 GB");
    clear();
    base_ = std::move(bytes);
    base_latin1_ = latin1;
    const char* const data = base_.constData();
    const qsizetype n = base_.size();
    lines_.clear();
    // Room for a line per LF and one more; a text that breaks its lines with CR alone grows the
    // table as it goes.
    reserve_in_huge_pages(lines_, size_t(std::count(data, data + n, '\n')) + 1);
    qsizetype start = 0;
    auto add = [&](qsizetype from, qsizetype to, Eol eol) {
        if (to - from > kMaxLine)
            qFatal("LineStore: a line of more than 512 MB");
        LineRef r;
        r.offset = quint32(from);
        r.size = quint32(to - from);
        r.eol = eol;
        lines_.push_back(r);
    };
    // "a\r\nb\n" gives two entries: offset 0, size 1, EolCrLf, then offset 3, size 1, EolLf. The
    // breaks stay in base_ between the lines, covered by no entry.
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        const qsizetype end = i;
        Eol eol = c == '\n' ? EolLf : EolCr;
        if (c == '\r' && i + 1 < n && data[i + 1] == '\n') {
            eol = EolCrLf;
            ++i;
        }
        add(start, end, eol);
        start = i + 1;
    }
    // The line end of the last line belongs to the file's format, not to a further line.
    if (start < n || lines_.empty())
        add(start, n, EolUsual);
    // Line text only: the breaks in base_ count as unused bytes from the start.
    base_live_ = 0;
    for (const LineRef& r : lines_)
        base_live_ += r.size;
    longest_known_ = false;
}

void LineStore::set_text(QStringView text) {
    clear();
    lines_.clear();
    edits_.reserve(text.size());
    for_each_piece(text, [&](QStringView piece) {
        const LineRef r = store(piece);
        lines_.push_back(r);
        edits_live_ += r.size;
    });
    longest_known_ = false;
}

// The view is good only until the arena it points into grows, is compacted or is replaced.
QByteArrayView LineStore::bytes_of(const LineRef& ref) const {
    const char* arena = ref.edited ? edits_.data() : base_.constData();
    return QByteArrayView(arena + ref.offset, ref.size);
}

void LineStore::decode_into(const LineRef& ref, QString& out) const {
    const QByteArrayView b = bytes_of(ref);
    // Latin-1 and ASCII bytes have the same values as their QChars, so they are widened one by
    // one, into a buffer that callers looping over lines reuse.
    if (is_latin1(ref) || all_ascii(b)) {
        out.resize(b.size());
        QChar* d = out.data();
        for (char c : b)
            *d++ = QChar(static_cast<unsigned char>(c));
    } else {
        out = QString::fromUtf8(b);
    }
}

QString LineStore::line(int n) const {
    if (n < 0 || n >= line_count())
        return {};
    QString s;
    decode_into(lines_[n], s);
    return s;
}

int LineStore::line_length(int n) const {
    if (n < 0 || n >= line_count())
        return 0;
    const LineRef& r = lines_[n];
    return is_latin1(r) ? int(r.size) : utf16_length(bytes_of(r));
}

QString LineStore::text() const {
    return text({{0, 0}, end()});
}

QString LineStore::text(TextRange range) const {
    TextPos a = clamp(range.begin);
    TextPos b = clamp(range.end);
    if (b < a)
        std::swap(a, b);
    if (a.line == b.line)
        return line(a.line).mid(a.column, b.column - a.column);
    // UTF-8 never takes fewer bytes than the text has QChars, so the byte sizes, with one more per
    // break, are enough.
    qsizetype estimate = 0;
    for (int n = a.line; n <= b.line; ++n)
        estimate += lines_[n].size + 1;
    QString out;
    out.reserve(estimate);
    QString buf;
    for (int n = a.line; n <= b.line; ++n) {
        decode_into(lines_[n], buf);
        if (n == a.line) {
            out += QStringView(buf).mid(a.column);
        } else {
            out += QLatin1Char('\n');
            out += n == b.line ? QStringView(buf).left(b.column) : QStringView(buf);
        }
    }
    return out;
}

LineStore::LineRef LineStore::store(QStringView text) {
    // A QChar takes at most three bytes of UTF-8, so this tests the worst case before the text is
    // converted.
    if (edits_.size() + 3 * text.size() > kMaxArena)
        qFatal("LineStore: edits beyond 4 GB");
    LineRef r;
    r.offset = quint32(edits_.size());
    append_utf8(edits_, text);
    const qsizetype size = edits_.size() - r.offset;
    if (size > kMaxLine)
        qFatal("LineStore: a line of more than 512 MB");
    r.size = quint32(size);
    r.edited = 1;
    return r;
}

// The line's bytes stay in their arena; they only stop counting as live, which is what
// maybe_compact measures.
void LineStore::forget(const LineRef& ref) {
    (ref.edited ? edits_live_ : base_live_) -= ref.size;
    // Only when the last line of the greatest length goes must the lines be counted again.
    if (longest_known_ && int(ref.size) == longest_ && --longest_count_ == 0)
        longest_known_ = false;
}

void LineStore::note_length(const LineRef& ref) {
    if (!longest_known_)
        return;
    if (int(ref.size) > longest_) {
        longest_ = int(ref.size);
        longest_count_ = 1;
    } else if (int(ref.size) == longest_) {
        ++longest_count_;
    }
}

void LineStore::assign(int n, LineRef ref) {
    ref.eol = lines_[n].eol; // a changed line keeps its line end
    place(n, ref);
}

void LineStore::place(int n, LineRef ref) {
    // The new length first: a line that grows keeps its place as the longest one.
    note_length(ref);
    forget(lines_[n]);
    lines_[n] = ref;
    (ref.edited ? edits_live_ : base_live_) += ref.size;
}

// utf8 must not point into edits_: growing the arena frees the old block before the copy is made.
LineStore::LineRef LineStore::store_utf8(QByteArrayView utf8) {
    if (utf8.size() > kMaxLine)
        qFatal("LineStore: a line of more than 512 MB");
    LineRef r;
    r.offset = quint32(edits_.size());
    r.size = quint32(utf8.size());
    r.edited = 1;
    if (edits_.size() + utf8.size() > kMaxArena)
        qFatal("LineStore: edits beyond 4 GB");
    edits_.append(utf8);
    return r;
}

void LineStore::reserve_edits(qsizetype more) {
    const qsizetype need = edits_.size() + more;
    if (need > kMaxArena)
        qFatal("LineStore: edits beyond 4 GB");
    // need is within kMaxArena by now, so the cap cannot cut the room below it. Doubling keeps
    // repeated calls from copying the arena each time.
    if (need > edits_.capacity())
        edits_.reserve(std::min(kMaxArena, std::max(need, 2 * edits_.capacity())));
}

std::optional<LineStore::LineBlock> LineStore::rewrite(LineRewriter& rewriter) {
    std::string out;
    std::vector<LineRef> old; // from the first changed line on, as they were
    int first = -1;
    const int count = line_count();
    for (int n = 0; n < count; ++n) {
        const LineRef ref = lines_[n];
        if (rewriter.rewrite(bytes_of(ref), is_latin1(ref), out)) {
            if (first < 0) {
                // No room is set aside before the first change, so a rewrite that keeps every line
                // does not pay for it.
                first = n;
                // Room for the rest of the program rewritten, a little longer than it is.
                reserve_in_huge_pages(old, size_t(count - n));
                reserve_edits(live_bytes() + live_bytes() / 4 + 4 * qsizetype(count - n));
            }
            // The lines since the last change are unchanged: their entries are the old ones.
            for (int k = first + int(old.size()); k <= n; ++k)
                old.push_back(lines_[k]);
            assign(n, store_utf8(QByteArrayView(out.data(), qsizetype(out.size()))));
        }
        if (rewriter.stop())
            break;
    }
    if (first < 0)
        return std::nullopt;
    // The old bytes are still where the entries point: no compaction ran meanwhile.
    LineBlock block = block_of(first, std::move(old));
    maybe_compact();
    return block;
}

// Makes a block that outlives changes to the store and carries the lines' ends along with their
// text.
LineStore::LineBlock LineStore::block_of(int first, std::vector<LineRef> refs) const {
    LineBlock b;
    b.first_ = first;
    for (const LineRef& r : refs)
        b.text_bytes_ += r.size;
    // Copying a QByteArray shares its data, so a block of loaded lines costs no text and keeps
    // those bytes alive even if the store lets base_ go.
    if (std::none_of(refs.begin(), refs.end(), [](const LineRef& r) { return r.edited; })) {
        // All in the loaded bytes, which never change: the block shares them.
        b.bytes_ = base_;
        b.latin1_ = base_latin1_;
        b.refs_ = std::move(refs);
        return b;
    }
    // Copied, as UTF-8: the arena of edits is rewritten by compactions.
    QByteArray bytes;
    bytes.resize(base_latin1_ ? 2 * b.text_bytes_ : b.text_bytes_); // Latin-1: 2 bytes at most
    prefer_huge_pages(bytes.data(), bytes.size());
    char* const start = bytes.data();
    char* d = start;
    for (LineRef& r : refs) {
        const QByteArrayView from = bytes_of(r);
        const qsizetype at = d - start;
        if (is_latin1(r)) {
            for (char c : from) {
                // E9 becomes C3 A9: C0 | 3, then 80 | 29 (hexadecimal).
                const auto u = static_cast<unsigned char>(c);
                if (u < 0x80) {
                    *d++ = c;
                } else {
                    *d++ = char(0xC0 | (u >> 6));
                    *d++ = char(0x80 | (u & 0x3F));
                }
            }
        } else if (!from.isEmpty()) {
            std::memcpy(d, from.data(), size_t(from.size()));
            d += from.size();
        }
        // From here on the entry counts from the start of the block's bytes. Its edited bit is
        // left as it was, since swap_lines sets it anew.
        r.offset = quint32(at);
        r.size = quint32((d - start) - at);
    }
    bytes.truncate(d - start);
    b.text_bytes_ = bytes.size();
    b.bytes_ = std::move(bytes);
    b.refs_ = std::move(refs);
    return b;
}

LineStore::LineBlock LineStore::swap_lines(LineBlock block) {
    const int first = block.first_;
    const int count = block.line_count();
    // A block that does not fit the text is handed back untouched, and nothing changes.
    if (first < 0 || count == 0 || first + count > line_count())
        return block;
    std::vector<LineRef> current;
    reserve_in_huge_pages(current, size_t(count));
    current.assign(lines_.begin() + first, lines_.begin() + first + count);
    // Taken before any entry is overwritten, as it reads the current ones.
    LineBlock back = block_of(first, std::move(current));
    // The block's own bytes where they are still the loaded ones, else a copy in the arena of
    // edits, made in one piece.
    const bool in_base = !block.bytes_.isEmpty() && block.bytes_.constData() == base_.constData();
    // The addresses match only while base_ is still the array the block shares. After compact has
    // dropped base_, or another text was loaded, the block's bytes are copied instead.
    if (!in_base) {
        qsizetype total = 0;
        for (const LineRef& r : block.refs_)
            total += r.size;
        reserve_edits(block.latin1_ ? 2 * total : total); // Latin-1: two bytes a character at most
    }
    for (int i = 0; i < count; ++i) {
        LineRef r = block.refs_[size_t(i)];
        if (in_base) {
            r.edited = 0;
        } else {
            const QByteArrayView from(block.bytes_.constData() + r.offset, r.size);
            // Edited entries are read as UTF-8, so Latin-1 bytes are converted unless they are
            // ASCII, which is the same in both.
            const LineRef stored = block.latin1_ && !all_ascii(from)
                                       ? store_utf8(QString::fromLatin1(from).toUtf8())
                                       : store_utf8(from);
            r.offset = stored.offset;
            r.size = stored.size;
            r.edited = 1;
        }
        // place rather than assign, which would put the current line end over the one the block
        // carries.
        place(first + i, r);
    }
    maybe_compact();
    return back;
}

void LineStore::set_line(int n, QStringView text) {
    if (n < 0 || n >= line_count())
        return;
    if (has_break(text)) {
        replace({{n, 0}, {n, line_length(n)}}, text);
        return;
    }
    assign(n, store(text));
    maybe_compact();
}

TextPos LineStore::clamp(TextPos pos) const {
    pos.line = std::clamp(pos.line, 0, line_count() - 1);
    pos.column = std::clamp(pos.column, 0, line_length(pos.line));
    return pos;
}

TextPos LineStore::advance(TextPos from, QStringView text) {
    int breaks = 0;
    qsizetype last_start = -1;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!is_break(text[i]))
            continue;
        if (text[i] == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        ++breaks;
        last_start = i + 1;
    }
    if (breaks == 0)
        return {from.line, from.column + int(n)};
    // From {2, 5}, "ab\ncd" ends at {3, 2}: one break, and n - last_start = 5 - 3. Without a
    // break, "ab" ends at {2, 7}.
    return {from.line + breaks, int(n - last_start)};
}

TextPos LineStore::insert(TextPos at, QStringView text) {
    at = clamp(at);
    if (text.isEmpty())
        return at;
    // A copy: head and tail below must outlive the stores, which can move the arena.
    const QString current = line(at.line);
    if (!has_break(text)) {
        QString joined = current;
        joined.insert(at.column, text);
        assign(at.line, store(joined));
        maybe_compact();
        return {at.line, at.column + int(text.size())};
    }
    // "x\ny\nz" put at column 2 of "abcd" leaves the lines "abx", "y" and "zcd" and returns column
    // 1 of the third.
    std::vector<QStringView> pieces;
    for_each_piece(text, [&](QStringView p) { pieces.push_back(p); });
    const QStringView head = QStringView(current).left(at.column);
    const QStringView tail = QStringView(current).mid(at.column);

    std::vector<LineRef> added;
    added.reserve(pieces.size() - 1);
    for (size_t i = 1; i + 1 < pieces.size(); ++i)
        added.push_back(store(pieces[i]));
    QString last = pieces.back().toString();
    last.append(tail);
    added.push_back(store(last));
    // The line's own end now follows its tail; the break typed into it is a new one.
    added.back().eol = lines_[at.line].eol;
    QString first = head.toString();
    first.append(pieces.front());
    assign(at.line, store(first));
    // Set after assign, which keeps the old end, and after that end was copied to the last new
    // line.
    lines_[at.line].eol = EolUsual;
    // These lines bypass place, so they are counted here; the first one went through assign.
    for (const LineRef& r : added) {
        edits_live_ += r.size;
        note_length(r);
    }
    lines_.insert(lines_.begin() + at.line + 1, added.begin(), added.end());
    maybe_compact();
    return {at.line + int(pieces.size()) - 1, int(pieces.back().size())};
}

void LineStore::remove(TextRange range) {
    TextPos a = clamp(range.begin);
    TextPos b = clamp(range.end);
    if (b < a)
        std::swap(a, b);
    if (a == b)
        return;
    if (a.line == b.line) {
        QString s = line(a.line);
        s.remove(a.column, b.column - a.column);
        assign(a.line, store(s));
    } else {
        QString joined = line(a.line).left(a.column);
        joined.append(QStringView(line(b.line)).mid(b.column));
        // Read before the erase; the joined line ends as the last line of the range did.
        const quint32 end_of_joined = lines_[b.line].eol;
        for (int n = a.line + 1; n <= b.line; ++n)
            forget(lines_[n]);
        lines_.erase(lines_.begin() + a.line + 1, lines_.begin() + b.line + 1);
        assign(a.line, store(joined));
        lines_[a.line].eol = end_of_joined;
    }
    maybe_compact();
}

TextPos LineStore::replace(TextRange range, QStringView text) {
    TextPos a = clamp(range.begin);
    TextPos b = clamp(range.end);
    if (b < a)
        std::swap(a, b);
    remove({a, b});
    return insert(a, text);
}

std::optional<TextRange> LineStore::find(QStringView needle, TextPos from,
                                         FindOptions options) const {
    if (needle.isEmpty() || has_break(needle))
        return std::nullopt;
    from = clamp(from);
    const Qt::CaseSensitivity cs = options.case_sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const qsizetype len = needle.size();
    auto hit = [&](int n, qsizetype at) { return TextRange{{n, int(at)}, {n, int(at + len)}}; };
    QString buf;
    if (!options.backward) {
        for (int n = from.line; n < line_count(); ++n) {
            decode_into(lines_[n], buf);
            qsizetype start = n == from.line ? from.column : 0;
            qsizetype at;
            while ((at = buf.indexOf(needle, start, cs)) >= 0) {
                if (!options.whole_word || whole_word_at(buf, at, len))
                    return hit(n, at);
                // One character on, not a whole needle, since a rejected hit may overlap a good
                // one.
                start = at + 1;
            }
        }
        return std::nullopt;
    }
    for (int n = from.line; n >= 0; --n) {
        decode_into(lines_[n], buf);
        // lastIndexOf reads a negative start as counted from the end, so stop at 0.
        qsizetype start = n == from.line ? qsizetype(from.column) - 1 : buf.size();
        // Backward hits start before from.column but may reach past it: from column 4 of "abcabc",
        // "abc" is found at 3.
        while (start >= 0) {
            const qsizetype at = buf.lastIndexOf(needle, start, cs);
            if (at < 0)
                break;
            if (!options.whole_word || whole_word_at(buf, at, len))
                return hit(n, at);
            start = at - 1;
        }
    }
    return std::nullopt;
}

int LineStore::replace_all(QStringView needle, QStringView replacement, FindOptions options,
                           const LineChange& on_change) {
    if (needle.isEmpty() || has_break(needle))
        return 0;
    const Qt::CaseSensitivity cs = options.case_sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const bool splits = has_break(replacement);
    int count = 0;
    QString buf;
    for (int n = 0; n < line_count(); ++n) {
        decode_into(lines_[n], buf);
        qsizetype at = buf.indexOf(needle, 0, cs);
        if (at < 0)
            continue;
        QString out;
        qsizetype copied = 0;
        int here = 0;
        // A hit that is no whole word moves on by one character, a replaced one by the needle's
        // length, so replaced hits do not overlap: "aa" is replaced once in "aaa".
        for (; at >= 0; at = buf.indexOf(needle, at, cs)) {
            if (options.whole_word && !whole_word_at(buf, at, needle.size())) {
                ++at;
                continue;
            }
            out += QStringView(buf).mid(copied, at - copied);
            out += replacement;
            at += needle.size();
            copied = at;
            ++here;
        }
        if (here == 0)
            continue;
        out += QStringView(buf).mid(copied);
        count += here;
        // Told before the line changes, with n as it counts at this point: splits in earlier lines
        // have already shifted it.
        if (on_change)
            on_change(n, buf, out);
        if (splits) {
            // Skip the lines just made, so that the replacement is not searched again.
            n = replace({{n, 0}, {n, int(buf.size())}}, out).line;
        } else {
            assign(n, store(out));
        }
    }
    maybe_compact();
    return count;
}

QByteArray LineStore::encode(QByteArrayView eol, bool final_eol, bool latin1) const {
    // Indexed by the line's eol value, so the order must follow the Eol constants; EolUsual takes
    // the end given by the caller.
    const QByteArrayView ends[] = {eol, "\n", "\r\n", "\r"};
    QByteArray out;
    out.reserve(live_bytes() + qsizetype(lines_.size()) * 2);
    for (size_t i = 0; i < lines_.size(); ++i) {
        const LineRef& r = lines_[i];
        const QByteArrayView b = bytes_of(r);
        // Bytes already in the wanted character set, or ASCII, are copied as they are. toLatin1
        // cannot keep characters beyond U+00FF, so a caller asks fits_latin1 before wanting
        // Latin-1.
        if (is_latin1(r) == latin1 || all_ascii(b))
            out.append(b);
        else if (latin1)
            out.append(QString::fromUtf8(b).toLatin1());
        else
            out.append(QString::fromLatin1(b).toUtf8());
        // The last line's end is written only on request, matching load, which makes no further
        // line of it.
        if (i + 1 < lines_.size() || final_eol)
            out.append(ends[r.eol]);
    }
    return out;
}

bool LineStore::fits_latin1() const {
    // U+00FF is C3 BF and U+0100 is C4 80, which puts the border at the lead byte C4.
    for (const LineRef& r : lines_) {
        if (is_latin1(r))
            continue;
        // In UTF-8 only the lead bytes from C4 on start characters beyond U+00FF.
        for (char c : bytes_of(r))
            if (static_cast<unsigned char>(c) >= 0xC4 && static_cast<unsigned char>(c) < 0xF8)
                return false;
    }
    return true;
}

int LineStore::longest_line_bytes() const {
    if (!longest_known_) {
        longest_ = 0;
        longest_count_ = 0;
        // Sizes 3, 5, 5 give 5 with a count of 2, which lets forget drop one of them without a
        // recount.
        for (const LineRef& r : lines_) {
            if (int(r.size) > longest_) {
                longest_ = int(r.size);
                longest_count_ = 0;
            }
            longest_count_ += int(r.size) == longest_;
        }
        longest_known_ = true;
    }
    return longest_;
}

void LineStore::maybe_compact() {
    // With 3 MiB live, compaction waits until over 3 MiB are unused, so its copying stays in
    // proportion to the edits made.
    const qsizetype garbage = held_bytes() - live_bytes();
    if (garbage <= kCompactFloor || garbage <= live_bytes())
        return;
    // Where the loaded bytes are still mostly in use (an edit undone), only the arena of
    // edits is worth copying.
    if (base_.size() - base_live_ <= base_live_)
        compact_edits();
    else
        compact();
}

void LineStore::compact_edits() {
    ByteArena fresh;
    fresh.reserve(edits_live_);
    for (LineRef& r : lines_) {
        if (!r.edited)
            continue;
        // Read from the old arena before the offset changes; that arena stays until all lines are
        // copied.
        const QByteArrayView b = bytes_of(r);
        r.offset = quint32(fresh.size());
        fresh.append(b);
    }
    edits_ = std::move(fresh);
    edits_live_ = edits_.size();
}

// Moves every line into edits_ as UTF-8, after which no entry refers to base_ and it can be
// released.
void LineStore::compact() {
    ByteArena fresh;
    fresh.reserve(live_bytes());
    for (LineRef& r : lines_) {
        const QByteArrayView b = bytes_of(r);
        const qsizetype at = fresh.size();
        if (is_latin1(r) && !all_ascii(b))
            fresh.append(QString::fromLatin1(b).toUtf8());
        else
            fresh.append(b);
        if (fresh.size() - at > kMaxLine)
            qFatal("LineStore: a line of more than 512 MB");
        r.offset = quint32(at);
        r.size = quint32(fresh.size() - at);
        r.edited = 1;
    }
    edits_ = std::move(fresh);
    base_ = QByteArray();
    base_live_ = 0;
    edits_live_ = edits_.size();
    // Latin-1 lines may have grown, as their characters beyond ASCII now take two bytes, so the
    // byte lengths are counted anew.
    longest_known_ = false;
}
