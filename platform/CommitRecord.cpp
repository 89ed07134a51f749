/*
 * Lets a save of several files into one folder be completed or taken back after an interruption.
 * Write stores the identities of the files to be moved aside and of the new ones in the staging
 * folder, and must succeed before the first move. Later Read loads that record and Settle compares
 * it with what stands in the two folders, then hands over to Undo or Finish. Both look at the disk
 * again for each file, so a run that was itself cut short can be repeated. Note words the Outcome
 * for the user.
 */
#include "platform/CommitRecord.h"

#include "platform/Format.h"
#include "platform/SaveTemporaries.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace commitrecord {

const char* const kRecordName = ".commit-record";

namespace {

constexpr const char* kAside = ".earlier-";
constexpr const char* kFirstLine = "kestran commit 1\n";
// Marks a complete record: one cut off while being written lacks this line and is not parsed.
constexpr const char* kLastLine = "end\n";

bool Stat(int dirFd, const std::string& name, struct stat& st)
{
    // A symbolic link is looked at itself, not followed to its target.
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Exists(int dirFd, const std::string& name)
{
    struct stat st {};
    return Stat(dirFd, name, st);
}

// The name stands for the very file the record was made of.
bool IsEntry(int dirFd, const Entry& e)
{
    struct stat st {};
    // Device and inode stay with a file when it is renamed within a file system, so they tell it
    // from another file that has taken the same name.
    return Stat(dirFd, e.name, st) && uint64_t(st.st_dev) == e.dev && uint64_t(st.st_ino) == e.ino;
}

// "<kind> <dev> <ino> <length> <name>\n": names may hold any byte but the separator and NUL.
void Line(std::string& text, char kind, const Entry& e)
{
    // Large enough for the longest head: the kind, three numbers of up to 20 digits, four blanks
    // and the NUL make 66 bytes. A file "a b.txt" ends its head with length 7, which is how the
    // reader finds the end of a name holding blanks or line breaks.
    char head[80];
    std::snprintf(head, sizeof head, "%c %" PRIu64 " %" PRIu64 " %zu ", kind, e.dev, e.ino, e.name.size());
    text += head;
    text += e.name;
    text += '\n';
}

// Reads one number ended by a blank at pos.
bool Number(const std::string& text, size_t& pos, uint64_t& value)
{
    const size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        const uint64_t digit = uint64_t(text[pos] - '0');
        // Tested before multiplying, so the value cannot wrap: 18446744073709551615 is still
        // taken, while the same number ending in 6 is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
        ++pos;
    }
    // The blank is stepped over only after at least one digit, which leaves pos at the next field.
    return pos > start && pos < text.size() && text[pos++] == ' ';
}

// May leave entries in the record when it fails; Read clears them.
bool Parse(const std::string& text, Record& record)
{
    const std::string first = kFirstLine, last = kLastLine;
    // The length test comes before the subtraction in the last comparison, which would wrap for a
    // short text, and keeps the first and last lines from overlapping.
    if (text.compare(0, first.size(), first) != 0 || text.size() < first.size() + last.size() ||
        text.compare(text.size() - last.size(), last.size(), last) != 0)
        return false;
    const size_t end = text.size() - last.size();
    for (size_t pos = first.size(); pos < end;) {
        const char kind = text[pos];
        if ((kind != 'a' && kind != 'p') || pos + 2 > end || text[pos + 1] != ' ')
            return false;
        pos += 2;
        Entry e;
        uint64_t length = 0;
        // The name and its line break must both fit before the last line: a name of 5 bytes needs
        // at least 6 left. Asking pos >= end first keeps end - pos from wrapping.
        if (!Number(text, pos, e.dev) || !Number(text, pos, e.ino) || !Number(text, pos, length) || pos >= end ||
            length == 0 || length >= end - pos || text[pos + length] != '\n')
            return false;
        e.name = text.substr(pos, size_t(length));
        // A separator would lead out of the folder, and a reserved name would collide with the
        // files kept beside the record.
        if (e.name.find('/') != std::string::npos || e.name.find('\0') != std::string::npos || IsReserved(e.name))
            return false;
        pos += size_t(length) + 1;
        (kind == 'a' ? record.aside : record.place).push_back(std::move(e));
    }
    return true;
}

// Brings a file or folder to the disk by its descriptor.
int Sync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

} // namespace

// The slot is the entry's index in record.aside, so the order of that list ties each moved file to
// its real name.
std::string AsideName(size_t slot) { return kAside + std::to_string(slot); }

// Searching backwards from position 0 can match only at the start, so this is a prefix test.
bool IsReserved(const std::string& name) { return name.rfind(kAside, 0) == 0 || name == kRecordName; }

int Write(int stagingFd, const Record& record)
{
    std::string text = kFirstLine;
    for (const Entry& e : record.aside)
        Line(text, 'a', e);
    for (const Entry& e : record.place)
        Line(text, 'p', e);
    text += kLastLine;
    // O_EXCL refuses to replace a record that is already there; the return below then leaves that
    // one untouched.
    const int fd = ::openat(stagingFd, kRecordName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int err = 0;
    // One write may take only part of the text, so the loop goes on from what was taken and
    // repeats an interrupted call.
    for (size_t done = 0; err == 0 && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR)
            err = errno;
        else if (n > 0)
            done += size_t(n);
    }
    // The content reaches the disk before the folder entry does. The first error is the one
    // returned, even if close fails as well.
    if (err == 0)
        err = Sync(fd);
    if (::close(fd) != 0 && err == 0)
        err = errno;
    // The record's name on the disk too, before any file moves.
    if (err == 0)
        err = Sync(stagingFd);
    // Without a valid record no move may start, so an incomplete one is not left behind.
    if (err != 0)
        ::unlinkat(stagingFd, kRecordName, 0);
    return err;
}

// Returns false with an empty record when the file cannot be opened, read to its end or parsed.
bool Read(int stagingFd, Record& record)
{
    record = Record();
    const int fd = ::openat(stagingFd, kRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text;
    char piece[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0)
                return false;
            break;
        }
        text.append(piece, size_t(n));
    }
    if (!Parse(text, record)) {
        record = Record();
        return false;
    }
    return true;
}

// New files are taken away before the earlier ones return, because MoveNoReplace cannot give a
// name back while a new file holds it.
Outcome Undo(int folderFd, const std::string& prefix, int stagingFd, const Record& record)
{
    Outcome o;
    // The description, put in place last, goes first.
    for (auto it = record.place.rbegin(); it != record.place.rend(); ++it) {
        const Entry& e = *it;
        // Still waiting in the set's folder, or no longer the file that took the name.
        if (Exists(stagingFd, e.name) || !IsEntry(folderFd, e))
            continue;
        int err = savetemp::Step("withdraw", prefix + e.name);
        // The new file goes back to the staging folder if it can and is deleted otherwise; either
        // way its name is free. An error is noted only when both fail.
        if (err == 0 && savetemp::MoveNoReplace(folderFd, e.name, stagingFd, e.name) != 0 &&
            ::unlinkat(folderFd, e.name.c_str(), 0) != 0)
            err = errno;
        (err == 0 ? o.withdrawn : o.placed).push_back(e.name);
    }
    // Collected backwards, so the lists are turned round to follow the record's order.
    std::reverse(o.withdrawn.begin(), o.withdrawn.end());
    std::reverse(o.placed.begin(), o.placed.end());
    // The description, moved aside first, comes back last.
    for (size_t slot = record.aside.size(); slot-- > 0;) {
        const std::string aside = AsideName(slot);
        const std::string& name = record.aside[slot].name;
        // Either it was never moved aside or an earlier run has already put it back.
        if (!Exists(stagingFd, aside))
            continue;
        int err = savetemp::Step("restore", prefix + name);
        if (err == 0)
            err = savetemp::MoveNoReplace(stagingFd, aside, folderFd, name);
        if (err == 0)
            o.putBack.push_back(name);
        else
            o.kept.push_back(slot);
    }
    std::reverse(o.putBack.begin(), o.putBack.end());
    std::reverse(o.kept.begin(), o.kept.end());
    return o;
}

// Needs no access to the target folder: the new files stand there already, and what is left is to
// delete the earlier ones from their slots.
Outcome Finish(const std::string& prefix, int stagingFd, const Record& record)
{
    Outcome o;
    o.finished = true;
    for (const Entry& e : record.place)
        o.placed.push_back(e.name);
    for (size_t slot = 0; slot < record.aside.size(); ++slot) {
        const std::string aside = AsideName(slot);
        // Already deleted by a run that was interrupted, so it is not listed again.
        if (!Exists(stagingFd, aside))
            continue;
        int err = savetemp::Step("drop", prefix + record.aside[slot].name);
        if (err == 0 && ::unlinkat(stagingFd, aside.c_str(), 0) != 0)
            err = errno;
        if (err == 0)
            o.deleted.push_back(record.aside[slot].name);
        else
            o.kept.push_back(slot);
    }
    return o;
}

// Finishes only when no move is outstanding. With a.txt replaced by a new a.txt, a stop between
// the two moves leaves the new one in the staging folder, which leads to Undo; after both moves
// only .earlier-0 is left there, which leads to Finish.
Outcome Settle(int folderFd, const std::string& prefix, int stagingFd, const Record& record)
{
    const bool waiting = std::any_of(record.place.begin(), record.place.end(),
                                     [&](const Entry& e) { return Exists(stagingFd, e.name); });
    // Covers files that were only to be removed and so have no new file waiting: one that still
    // stands under its own name with an empty slot has not been moved yet.
    bool pending = false;
    for (size_t slot = 0; slot < record.aside.size() && !pending; ++slot)
        pending = !Exists(stagingFd, AsideName(slot)) && IsEntry(folderFd, record.aside[slot]);
    return waiting || pending ? Undo(folderFd, prefix, stagingFd, record) : Finish(prefix, stagingFd, record);
}

namespace {

std::string Files(size_t n) { return n == 1 ? std::string("1 file") : Format("%zu files", n); }

// "a, b, c and 5 more"
std::string Names(const std::vector<std::string>& names)
{
    // Two names give "a and b", three give "a, b and c", and five give "a, b, c and 2 more".
    constexpr size_t kShown = 3;
    const size_t shown = std::min(names.size(), kShown);
    std::string text;
    for (size_t i = 0; i < shown; ++i)
        text += (i == 0 ? "" : i + 1 == shown && names.size() == shown ? " and " : ", ") + names[i];
    if (names.size() > shown)
        text += Format(" and %zu more", names.size() - shown);
    return text;
}

} // namespace

std::string Note(const std::string& folder, const std::string& staging, const Record& record, const Outcome& o)
{
    // "the earlier file it moved aside is" / "the 3 earlier files it moved aside are"
    const auto the = [](size_t n, const char* what, const char* one, const char* many) {
        return n == 1 ? Format("the %s file %s", what, one) : Format("the %zu %s files %s", n, what, many);
    };
    std::string text;
    if (o.finished) {
        text = Format("An interrupted save of %s into [%s] had put them all in place; it was finished",
                      Files(record.place.size()).c_str(), folder.c_str());
        if (!o.deleted.empty())
            text += ": " +
                    the(o.deleted.size(), "earlier", "it replaced or removed was deleted",
                        "it replaced or removed were deleted") +
                    " (" + Names(o.deleted) + ")";
        text += ".";
    } else {
        std::vector<std::string> parts;
        if (!o.putBack.empty())
            parts.push_back(the(o.putBack.size(), "earlier", "it had moved aside is back under its name",
                                "it had moved aside are back under their names") +
                            " (" + Names(o.putBack) + ")");
        if (!o.withdrawn.empty())
            parts.push_back(the(o.withdrawn.size(), "new", "that had taken its name was removed",
                                "that had taken their names were removed") +
                            " (" + Names(o.withdrawn) + ")");
        if (!o.placed.empty())
            parts.push_back(the(o.placed.size(), "new", "could not be removed and stands under its name",
                                "could not be removed and stand under their names") +
                            " (" + Names(o.placed) + ")");
        if (parts.empty())
            parts.push_back("no file had moved yet");
        std::string joined;
        for (const std::string& part : parts)
            joined += (joined.empty() ? "" : "; ") + part;
        text = Format("An interrupted save of %s into [%s] was undone: %s.", Files(record.place.size()).c_str(),
                      folder.c_str(), joined.c_str());
    }
    if (!o.kept.empty()) {
        std::vector<std::string> kept;
        // Slots are kept instead of names because the user needs both, as in "a.txt as
        // .earlier-0".
        for (size_t slot : o.kept)
            kept.push_back(record.aside[slot].name + " as " + AsideName(slot));
        const std::string what = o.finished ? "could not be deleted and " : "could not be put back and ";
        std::string sentence = the(kept.size(), "earlier", (what + "lies").c_str(), (what + "lie").c_str());
        // The helper's text starts with a small letter, but here it opens a sentence.
        sentence[0] = 'T';
        text += " " + sentence + " in [" + staging + "] (" + Names(kept) + "); the next start tries again.";
    }
    return text;
}

} // namespace commitrecord
