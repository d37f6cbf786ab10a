// Every archive of other projects' test suites goes through sfxtool: the builder refuses it with
// a clear error, or the self-extractor built from it extracts what unzip extracts from it, or
// the run ends with one of the program's own messages. Never a crash, a hang, or a file written
// outside the folder the run was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "resources/plain_texts.h"
#include "tests/builder/test_files.h"
#include "tests/thirdparty/boxes.h"
#include "tests/thirdparty/folder_snapshot.h"
#include "tests/thirdparty/tree_match.h"

namespace {

// The table `rows` drives this code: it gives each sample archive the outcome its run must have,
// and the parameterised test `ThirdParty` turns each row into one case. A case builds a
// self-extractor with sfxtool, extracts it, lets unzip extract the same archive as reference and
// compares the two trees; a refused row ends after the build. A separate test keeps the table and
// the folders on disk in step, so a sample cannot be added or dropped unnoticed. Paths in the
// table, the password list and the companion check are all relative to this root folder, which the
// build passes in as a macro.
const fs::path corpora = SFX_CORPORA_DIR;
// The first folder level below `corpora`, and the only folders the coverage test walks. A new
// suite has to be named here as well as in `rows`: without it, its rows fail as naming files the
// suites do not hold, because its folder was never scanned.
const char* const suites[] = {"yauzl", "libzip", "libarchive", "wuffs"};

// The value picks the branch the test takes and decides which other fields of the row count.
// `refused` reads `error` and ends after the build, `message` reads the message number, and the
// remaining two read neither; they differ only in how strictly file names are compared.
enum class Expect {
  // Means exit code 2 from the build, the row's `error` somewhere in what it printed, and no
  // setup.exe left behind. Neither the extraction nor unzip is run for such a row.
  refused,        // sfxtool build stops with a one-line error naming the reason
  // unzip's exit code 1, a warning with the files still extracted, is accepted besides 0. Names
  // and contents must both agree, by `NameRule::same_names`.
  same_as_unzip,  // extracts to exactly the files unzip extracts (unzip may warn)
  // For names outside ASCII where the two tools end up with different bytes for the same entry.
  // The comparison then runs with `NameRule::contents_only`, so a wrong name would pass unnoticed;
  // choose it only where names cannot agree.
  same_contents,  // the same files' contents; unzip recodes the names, the stub does not
  // The build must succeed and the extraction must end with exit code 2 and a single box. Files
  // completed before the stop are still compared with unzip's.
  message,        // the run ends with this catalog message
};

// An aggregate that the helpers below fill by position, so a field added or moved here has to be
// added or moved in their braces too. The pointers refer to string literals, which live as long as
// the program, so rows can be copied freely into the test parameters.
struct Row {
  // Also the key of the row: it has to be unique in the table, `password_of` looks up the password
  // by its beginning, and `test_name` makes the case's name from it.
  const char* file;  // under tests/data/corpora
  Expect expect;
  // Searched for as a plain substring, byte for byte, in all of the builder's error output, so it
  // can also match one of the indented names listed below the first line. Rows that are not
  // refused leave it empty and it is not read.
  const char* error;         // refused: part of the builder's error
  // The other kinds of row put 0 here. As 0 is itself a catalog index, the value alone does not
  // tell whether a message is expected; `expect` does.
  int message;               // message: the catalog message the run ends with
  // Printed with a failure through `SCOPED_TRACE` and never checked, so a mistake in it breaks no
  // test.
  const char* note;          // what the archive holds, after its manifest
  // The default lets the helpers leave this field out; `built_with` sets it afterwards. The text
  // goes into the shell command unquoted, so that "--name-encoding 932 --codepage 932" arrives as
  // four arguments. It reaches the build only, not the extraction.
  const char* options = "";  // for sfxtool build, after the archive
};

// `error` should be the part of the message that gives the reason, since any other refusal with
// exit code 2 would otherwise satisfy the row too. The message number is filled with 0 and not
// read.
Row refused(const char* file, const char* error, const char* note) {
  return {file, Expect::refused, error, 0, note};
}
// The strictest of the successful outcomes, and the one to start from for a new archive that the
// builder accepts.
Row same(const char* file, const char* note) {
  return {file, Expect::same_as_unzip, "", 0, note};
}
// An example is testfile-cp437.zip: unzip keeps the CP437 bytes of the name as they are, while the
// builder has recoded them, so the same file appears under two names and only its contents can be
// matched.
Row same_contents(const char* file, const char* note) {
  return {file, Expect::same_contents, "", 0, note};
}
// Used for the two modified encrypt_plus_extra archives. With flag bit 3 cleared, the last byte of
// the encryption header is tested against the high byte of the CRC, but these archives hold the
// time's byte there. So even the right password, foo, ends the run with `WRONG_PASSWORD`, catalog
// message 6.
Row stops(const char* file, int message, const char* note) {
  return {file, Expect::message, "", message, note};
}
// A row whose self-extractor is built with these options.
Row built_with(const char* options, Row row) {
  // The row came in by value, so this changes a copy and the function can wrap the result of any
  // helper: `built_with("--allow-empty", same(...))` gives the row of `same` with its options
  // replaced and all else kept. Wrapping twice does not add options up; the outer call wins.
  row.options = options;
  return row;
}

// One row is one test case. A path too long for a line is split into adjacent literals that the
// compiler joins, so the space at the end of "does not include compressed " belongs to the file
// name and must stay. Letters such as 'ć' in the expected errors are compared as UTF-8 bytes, so
// the source has to stay in that encoding. `built_with` marks the archives that need options to be
// accepted, or to reach the particular refusal the row is about.
const Row rows[] = {
    // ---- yauzl: failure/ names the error that upstream expects; many are in the central
    // directory only, which the builder compares with the local headers.
    refused("yauzl/test/failure/End of central directory record signature not found Either not a "
            "zip file or file is truncated.zip",
            "not a ZIP archive", "cut after the central directory, no end record"),
    refused("yauzl/test/failure/End of central directory record signature not found Either not a "
            "zip file or file is truncated_1.zip",
            "not a ZIP archive", "an empty file"),
    same("yauzl/test/failure/Invalid comment length Expected 1 Found 0 Are there extra bytes at "
         "the end of the file Or is the end of central dir signature PK in the com.zip",
         "one zero byte after the end record, taken as padding"),
    refused("yauzl/test/failure/absolute path C xt.zip", "names a different entry",
            "central name C:/xt, local name a.txt"),
    refused("yauzl/test/failure/absolute path atxt.zip", "names a different entry",
            "central name /atxt, local name a.txt"),
    refused(
        "yauzl/test/failure/compressed uncompressed size mismatch for stored file 2147483647 5.zip",
        "disagrees with the central directory", "central sizes of a stored entry 2147483647 and 5"),
    same("yauzl/test/failure/extra field length exceeds extra field buffer size.zip",
         "a central extra block overruns its field; the stub never reads it"),
    refused("yauzl/test/failure/file data overflows file bounds 63 2147483647 308.zip",
            "disagrees with the central directory", "central size points past the end of the file"),
    refused("yauzl/test/failure/invalid central directory file header signature 0x1014b50.zip",
            "central directory header 2 is missing or damaged",
            "second central header's signature broken"),
    refused("yauzl/test/failure/invalid characters in fileName a txt.zip",
            "names a different entry", "central name a\\txt, local name a.txt"),
    refused("yauzl/test/failure/invalid code lengths set.zip", "is damaged or cut short",
            "over-subscribed code length code"),
    refused("yauzl/test/failure/invalid local file header signature 0x3034b50.zip",
            "local header of entry 'b.txt' is missing or damaged",
            "second local signature PK 03 03"),
    refused("yauzl/test/failure/invalid relative path xt.zip", "names a different entry",
            "central name ../xt, local name a.txt"),
    refused("yauzl/test/failure/invalid zip64 end of central directory record signature.zip",
            "is in ZIP64 form", "ZIP64 locator pointing at a broken record"),
    refused("yauzl/test/failure/multi-disk zip files are not supported found disk number 1.zip",
            "spans more than one disk", "end record on disk 1"),
    refused(
        "yauzl/test/failure/not enough bytes in the stream expected 2048576 got only 1000000.zip",
        "disagrees with the central directory", "central uncompressed size larger than the data"),
    refused("yauzl/test/failure/strong encryption is not supported.zip", "uses strong encryption",
            "central flags mark strong encryption"),
    refused("yauzl/test/failure/too many bytes in the stream expected 82496 got at least 98304.zip",
            "disagrees with the central directory",
            "central uncompressed size smaller than the data"),
    refused("yauzl/test/failure/too many length or distance symbols.zip", "is damaged or cut short",
            "dynamic block header with HLIT 288"),
    refused("yauzl/test/failure/unexpected EOF.zip", "is in ZIP64 form", "ZIP64 archive cut short"),
    refused("yauzl/test/failure/unsupported compression method 1.zip", "compressed with Shrink",
            "method 1"),
    refused("yauzl/test/failure/zip64 extended information extra field does not include compressed "
            "size.zip",
            "is in ZIP64 form", "ZIP64 block without the compressed size"),
    refused("yauzl/test/failure/zip64 extended information extra field does not include relative "
            "header offset.zip",
            "is in ZIP64 form", "ZIP64 block without the header offset"),
    refused("yauzl/test/failure/zip64 extended information extra field does not include "
            "uncompressed size.zip",
            "is in ZIP64 form", "ZIP64 block without the uncompressed size"),
    same("yauzl/test/success/NtfsTimestamp.zip", "stored entry with an NTFS time extra field"),
    same("yauzl/test/success/big-compression.zip", "147 bytes inflating to 135168 zeros"),
    same("yauzl/test/success/big-uncompressed.zip", "stored entry of 135168 bytes"),
    refused("yauzl/test/success/bogus-compression-method.zip", "compressed with method 7",
            "method 7"),
    same("yauzl/test/success/cygwin-info-zip.zip", "two stored files, Info-ZIP under Cygwin"),
    same("yauzl/test/success/deflate.zip", "one dynamic-Huffman entry of 10689 bytes"),
    same("yauzl/test/success/directories.zip", "directory entries and an empty file in a folder"),
    built_with("--allow-empty",
               same("yauzl/test/success/empty.zip", "no entries, the end record alone")),
    same("yauzl/test/success/everything.zip",
         "1006 entries: large files at two depths, a long name, 1000 empty files"),
    same("yauzl/test/success/linux-info-zip.zip", "two stored files, Info-ZIP on Linux"),
    refused("yauzl/test/success/sloppy-filenames.zip", "names a different entry",
            "central name a\\txt, local name a.txt"),
    same("yauzl/test/success/streaming.zip", "streamed: zero local sizes, signed descriptors"),
    same("yauzl/test/success/traditional-encryption-and-compression.zip",
         "encrypted and deflated, bit 3: the check byte is the time's"),
    same("yauzl/test/success/traditional-encryption-and-compression_deprecated.zip",
         "the same bytes as the one before"),
    same("yauzl/test/success/traditional-encryption.zip", "encrypted stored entry, bit 3"),
    same("yauzl/test/success/traditional-encryption_deprecated.zip",
         "the same bytes as the one before"),
    refused("yauzl/test/success/unicode-path-extra-field.zip",
            "followed by 14 bytes that belong to no record",
            "local extra length runs 2 bytes past its field; real name in a Unicode path field"),
    same("yauzl/test/success/unicode.zip", "UTF-8 names with the UTF-8 flag, in folders"),
    same("yauzl/test/success/unix-epoch.zip", "empty file with a 1970 extended time"),
    same("yauzl/test/success/windows-7-zip.zip", "two stored files, 7-Zip on Windows"),
    same("yauzl/test/success/windows-compressed-folder.zip", "two stored files, the Windows shell"),
    refused("yauzl/test/success/zip64.zip", "is in ZIP64 form", "ZIP64 archive"),
    refused("yauzl/test/wrong-entry-sizes/wrong-entry-sizes.zip", "directory entry 'c/' holds data",
            "central sizes deliberately wrong, true ones only in the descriptors"),
    refused("yauzl/test/zip64/zip64.zip_fragment", "is in ZIP64 form", "ZIP64 end records"),

    // ---- libzip: regress/data, with the open_incons consistency suite.
    same("libzip/regress/data/aaaaaaaa-stored.zip", "one stored entry"),
    refused("libzip/regress/data/bigstored.zh", "is in ZIP64 form",
            "libzip's own packed form of a big archive, not a ZIP"),
    same("libzip/regress/data/bigzero-zip.zip", "4 MB inflated from 10 KB, 14-bit codes"),
    refused("libzip/regress/data/bogus.zip", "not a ZIP archive", "11 bytes of text"),
    refused("libzip/regress/data/broken.zip", "'storedcrcerror' has the CRC",
            "read-error suite: storedcrcerror, the second entry, has a CRC off by one"),
    same("libzip/regress/data/changing-size-muchl.zip", "three stored entries"),
    same("libzip/regress/data/changing-size-muchlo.zip", "three stored entries"),
    same("libzip/regress/data/changing-size-muchlonger.zip", "three stored entries"),
    same("libzip/regress/data/changing-size.zip", "two stored entries"),
    same("libzip/regress/data/cm-default.zip", "deflated entries, one a single stored block"),
    same("libzip/regress/data/empty-pkware.zip", "encrypted empty entry: the 12-byte header alone"),
    same("libzip/regress/data/encrypt-1234.zip", "encrypted and deflated, bit 3"),
    refused("libzip/regress/data/encrypt-aes128-noentropy.zip", "uses AES encryption", "AES-128"),
    refused("libzip/regress/data/encrypt-aes128.zip", "uses AES encryption", "AES-128"),
    refused("libzip/regress/data/encrypt-aes192-noentropy.zip", "uses AES encryption", "AES-192"),
    refused("libzip/regress/data/encrypt-aes192.zip", "uses AES encryption", "AES-192"),
    refused("libzip/regress/data/encrypt-aes256-noentropy.zip", "uses AES encryption", "AES-256"),
    refused("libzip/regress/data/encrypt-aes256.zip", "uses AES encryption", "AES-256"),
    same("libzip/regress/data/encrypt-none.zip", "the plain source of the encryption tests"),
    same("libzip/regress/data/encrypt-pkware-noentropy-2.zip",
         "encrypted stored entry, fixed time"),
    same("libzip/regress/data/encrypt-pkware-noentropy.zip", "encrypted stored entry"),
    same("libzip/regress/data/encrypt.zip", "encrypted stored entry, bit 3"),
    same("libzip/regress/data/encrypt_plus_extra.zip", "encrypted, extra fields in both headers"),
    stops("libzip/regress/data/encrypt_plus_extra_modified_c.zip", WRONG_PASSWORD,
          "bit 3 cleared although the header holds the time's check byte"),
    stops("libzip/regress/data/encrypt_plus_extra_modified_l.zip", WRONG_PASSWORD,
          "as the one before, the local extra rewritten"),
    same("libzip/regress/data/extra_field_align_1-0.zip", "local extra padded to an odd length"),
    same("libzip/regress/data/extra_field_align_1-ef_00.zip", "local extra padding, zeros"),
    same("libzip/regress/data/extra_field_align_1-ef_ff.zip", "local extra padding, 0xFF"),
    same("libzip/regress/data/extra_field_align_1-ff.zip", "local extra padding, 0xFF"),
    same("libzip/regress/data/extra_field_align_2-0.zip", "local extra padding"),
    same("libzip/regress/data/extra_field_align_2-ef_00.zip", "local extra padding, zeros"),
    same("libzip/regress/data/extra_field_align_2-ef_ff.zip", "local extra padding, 0xFF"),
    same("libzip/regress/data/extra_field_align_2-ff.zip", "local extra padding, 0xFF"),
    same("libzip/regress/data/extra_field_align_3-0.zip", "local extra padding"),
    same("libzip/regress/data/extra_field_align_3-ef_00.zip", "local extra padding, zeros"),
    same("libzip/regress/data/extra_field_align_3-ef_ff.zip", "local extra padding, 0xFF"),
    same("libzip/regress/data/extra_field_align_3-ff.zip", "local extra padding, 0xFF"),
    same("libzip/regress/data/extra_field_align_4-ff.zip", "local extra padding, 0xFF"),
    same("libzip/regress/data/filename_duplicate.zip",
         "two entries of one name; the second replaces the first, as with unzip -o"),
    refused("libzip/regress/data/filename_duplicate_empty.zip", "an entry with an empty name",
            "two entries with the empty name"),
    refused("libzip/regress/data/filename_empty.zip", "an entry with an empty name",
            "an entry with the empty name"),
    same("libzip/regress/data/fileorder.zip", "central order differs from local order"),
    same("libzip/regress/data/firstsecond-split-deflated.zip", "deflated parts of a file"),
    same("libzip/regress/data/firstsecond-split-stored.zip", "stored parts of a file"),
    same("libzip/regress/data/firstsecond.zip", "one stored, one deflated entry"),
    same("libzip/regress/data/foo-stored.zip", "one stored entry"),
    refused("libzip/regress/data/gap-add.zip", "followed by 17 bytes that belong to no record",
            "unused bytes between entries"),
    refused("libzip/regress/data/gap-delete.zip", "followed by 17 bytes that belong to no record",
            "unused bytes between entries"),
    refused("libzip/regress/data/gap-replace.zip", "followed by 17 bytes that belong to no record",
            "unused bytes between entries"),
    refused("libzip/regress/data/gap.zip", "followed by 17 bytes that belong to no record",
            "unused bytes between entries"),
    refused("libzip/regress/data/hmac-error.zip", "uses AES encryption", "AES with a bad HMAC"),
    refused("libzip/regress/data/incons-archive-comment-longer.zip", "not a ZIP archive",
            "end record's comment longer than the file"),
    refused("libzip/regress/data/incons-archive-comment-shorter.zip",
            "16 stray bytes after its end of central directory record",
            "end record's comment shorter than what follows"),
    refused("libzip/regress/data/incons-cdoffset.zip",
            "places the central directory outside the file", "central directory offset wrong"),
    refused("libzip/regress/data/incons-cdsize-large.zip",
            "places the central directory outside the file",
            "central directory size one too large"),
    refused("libzip/regress/data/incons-cdsize-small.zip",
            "central directory header 1 is missing or damaged",
            "central directory size one too small"),
    refused("libzip/regress/data/incons-central-compression-method.zip",
            "disagrees with the central directory", "central method differs"),
    refused("libzip/regress/data/incons-central-compsize-larger-toolarge.zip",
            "disagrees with the central directory", "central compressed size past the end"),
    refused("libzip/regress/data/incons-central-compsize-larger.zip",
            "disagrees with the central directory", "central compressed size larger"),
    refused("libzip/regress/data/incons-central-compsize-smaller.zip",
            "disagrees with the central directory", "central compressed size smaller"),
    refused("libzip/regress/data/incons-central-crc.zip", "disagrees with the central directory",
            "central CRC differs"),
    same("libzip/regress/data/incons-central-date.zip",
         "central date differs; the stub reads the local one"),
    refused("libzip/regress/data/incons-central-file-comment-longer.zip",
            "central directory header 1 runs into the end record",
            "central comment length overruns"),
    refused("libzip/regress/data/incons-central-file-comment-shorter.zip",
            "does not match its 1 headers", "central comment length too short"),
    same("libzip/regress/data/incons-central-file-comment-utf8-ascii.zip",
         "ASCII file comment flagged UTF-8"),
    refused("libzip/regress/data/incons-central-magic-bad.zip",
            "central directory header 1 is missing or damaged", "central signature broken"),
    refused("libzip/regress/data/incons-central-magic-bad2.zip",
            "central directory header 1 is missing or damaged",
            "central signature broken, huge local size"),
    refused("libzip/regress/data/incons-central-size-larger.zip",
            "disagrees with the central directory", "central uncompressed size larger"),
    refused("libzip/regress/data/incons-data.zip", "has the CRC", "data changed after writing"),
    same("libzip/regress/data/incons-ef-central-size-wrong.zip", "central extra length wrong"),
    same("libzip/regress/data/incons-ef-local-dupe-utf8comment.zip",
         "local extra repeats a comment field"),
    same("libzip/regress/data/incons-ef-local-dupe-utf8name.zip",
         "local Unicode path field names another file; both use the header's name"),
    refused("libzip/regress/data/incons-ef-local-dupe-zip64-v1.zip", "is in ZIP64 form",
            "two ZIP64 fields in a local header"),
    refused("libzip/regress/data/incons-ef-local-dupe-zip64-v2.zip", "is in ZIP64 form",
            "two ZIP64 fields in a local header"),
    same("libzip/regress/data/incons-ef-local-id-size.zip", "local extra block garbled"),
    same("libzip/regress/data/incons-ef-local-id.zip", "local extra block id changed"),
    refused("libzip/regress/data/incons-ef-local-size.zip",
            "followed by 1 bytes that belong to no record", "local extra length wrong"),
    same("libzip/regress/data/incons-ef-local-utf8name-ascii.zip",
         "local Unicode path field with another ASCII name; both use the header's name"),
    refused("libzip/regress/data/incons-eocd-magic-bad.zip", "not a ZIP archive",
            "end record's signature broken"),
    refused("libzip/regress/data/incons-eocd64-gap.zip", "is in ZIP64 form",
            "gap before the ZIP64 locator"),
    refused("libzip/regress/data/incons-eocd64.zip", "is in ZIP64 form",
            "ZIP64 end record disagrees"),
    refused("libzip/regress/data/incons-file-count-high.zip",
            "central directory header 2 is missing or damaged", "entry count too high"),
    refused("libzip/regress/data/incons-file-count-low.zip", "does not match its 2 headers",
            "entry count too low"),
    refused("libzip/regress/data/incons-file-count-overflow.zip", "is in ZIP64 form",
            "ZIP64 entry count overflows"),
    refused("libzip/regress/data/incons-filename-nul-byte.zip", "holds a NUL byte",
            "a NUL byte in the name"),
    refused("libzip/regress/data/incons-gap-before-cd.zip",
            "followed by 1 bytes that belong to no record",
            "a byte between the last entry and the central directory"),
    refused("libzip/regress/data/incons-gap-before-eocd.zip",
            "central directory header 1 is missing or damaged", "a byte before the end record"),
    refused("libzip/regress/data/incons-gap-before-local.zip",
            "followed by 1 bytes that belong to no record", "a byte between two entries"),
    refused("libzip/regress/data/incons-local-compression-method.zip",
            "disagrees with the central directory", "local method differs"),
    refused("libzip/regress/data/incons-local-compsize-larger.zip",
            "disagrees with the central directory", "local compressed size larger"),
    refused("libzip/regress/data/incons-local-compsize-smaller.zip",
            "disagrees with the central directory", "local compressed size smaller"),
    refused("libzip/regress/data/incons-local-crc.zip", "disagrees with the central directory",
            "local CRC wrong"),
    refused("libzip/regress/data/incons-local-filename-long.zip", "runs into the next record",
            "local name length too long"),
    refused("libzip/regress/data/incons-local-filename-missing.zip", "names a different entry",
            "local name length 0"),
    refused("libzip/regress/data/incons-local-filename-short.zip", "names a different entry",
            "local name length too short"),
    refused("libzip/regress/data/incons-local-filename.zip", "names a different entry",
            "local name b, central name a"),
    refused("libzip/regress/data/incons-local-magic-bad.zip", "is missing or damaged",
            "local signature broken"),
    refused("libzip/regress/data/incons-local-size-larger.zip",
            "disagrees with the central directory", "local uncompressed size larger"),
    refused("libzip/regress/data/incons-stored-size.zip", "gives more than its declared 3 bytes",
            "stored entry with sizes 4 and 3"),
    refused("libzip/regress/data/incons-streamed-2.zip",
            "data descriptor of entry '-' is missing or disagrees",
            "streamed entry whose descriptor disagrees"),
    refused("libzip/regress/data/incons-streamed.zip",
            "data descriptor of entry '-' is missing or disagrees",
            "streamed entry whose central record disagrees"),
    refused("libzip/regress/data/incons-trailing-garbage.zip",
            "has 16 bytes after the end of its deflate data",
            "16 bytes after the end of the stream, inside the compressed size"),
    refused("libzip/regress/data/incons-zip64-checkcons-overflow.zip", "is in ZIP64 form",
            "ZIP64 size that overflows"),
    refused("libzip/regress/data/junk-at-end.zip",
            "4 stray bytes after its end of central directory record", "junk after the end record"),
    same("libzip/regress/data/junk-at-start.zip", "4 bytes in front, offsets not adjusted"),
    refused("libzip/regress/data/large-uncompressible", "not a ZIP archive",
            "8200 random bytes, an entry of cm-default.zip"),
    refused("libzip/regress/data/lzma-no-eos.zip", "compressed with LZMA",
            "LZMA without end marker"),
    same("libzip/regress/data/manyfiles-zip.zip",
         "tens of MB from real dynamic blocks, 15-bit codes"),
    same("libzip/regress/data/mtime-default.zip", "one deflated entry"),
    same("libzip/regress/data/mtime-dstpoint-deflated.zip", "time at a summer-time change"),
    same("libzip/regress/data/mtime-dstpoint.zip", "time at a summer-time change"),
    same("libzip/regress/data/mtime-post-dstpoint-deflated.zip", "time after a summer-time change"),
    same("libzip/regress/data/mtime-post-dstpoint.zip", "time after a summer-time change"),
    same("libzip/regress/data/mtime-pre-dstpoint-deflated.zip", "time before a summer-time change"),
    same("libzip/regress/data/mtime-pre-dstpoint.zip", "time before a summer-time change"),
    refused("libzip/regress/data/multidisk.zip", "spans more than one disk",
            "multi-disk end record"),
    same("libzip/regress/data/rename_ok.zip", "four stored entries and a comment"),
    refused("libzip/regress/data/short", "not a ZIP archive", "5 bytes of input for an add test"),
    same("libzip/regress/data/stored-no-eos.zip", "one stored entry"),
    same("libzip/regress/data/streamed-zip64.zip",
         "streamed with a ZIP64 descriptor, sizes small; the builder rewrites the header"),
    same("libzip/regress/data/streamed.zip", "written to a pipe: name -, signed descriptor"),
    refused("libzip/regress/data/test-cp437-comment-utf-8.zip", "holds ':'",
            "names of control characters, signs and CP437's letters and lines, which Windows or "
            "code page 1252 refuse"),
    same("libzip/regress/data/test-cp437-fc-utf-8-filename.zip", "CP437 comment, UTF-8 name"),
    same("libzip/regress/data/test-cp437-fc.zip", "CP437 file comment"),
    refused("libzip/regress/data/test-cp437.zip", "holds ':'",
            "names of control characters, signs and CP437's letters and lines, which Windows or "
            "code page 1252 refuse"),
    refused("libzip/regress/data/test-utf8-unmarked.zip",
            "'ÄÖÜäöüßćçĉéèêëē': U+0107 'ć' is not in code page 1252",
            "UTF-8 name without the flag, of letters no one ANSI code page holds"),
    refused("libzip/regress/data/test-utf8.zip",
            "'ÄÖÜäöüßćçĉéèêëē': U+0107 'ć' is not in code page 1252",
            "UTF-8 name with the flag, of letters no one ANSI code page holds"),
    same("libzip/regress/data/test.zip", "three stored entries"),
    same("libzip/regress/data/test2.zip", "one stored entry"),
    same("libzip/regress/data/test_open_multiple.zip", "one stored entry"),
    same("libzip/regress/data/testbuffer.zip", "one stored entry"),
    same("libzip/regress/data/testbuffer_reopen.zip", "two stored entries"),
    refused("libzip/regress/data/testbzip2.zip", "compressed with BZip2", "bzip2"),
    refused("libzip/regress/data/testbzip2broken.zip", "compressed with BZip2", "bzip2, damaged"),
    same("libzip/regress/data/testchanged.zip", "four stored entries and a comment"),
    same("libzip/regress/data/testchangedlocal.zip", "four stored entries and a comment"),
    same("libzip/regress/data/testcomment.zip", "archive and file comments"),
    same("libzip/regress/data/testcomment13.zip", "two stored entries and a comment"),
    same("libzip/regress/data/testcommentremoved.zip", "four stored entries"),
    same("libzip/regress/data/testdeflated.zip", "one deflated entry"),
    same("libzip/regress/data/testdeflated2.zip", "two deflated entries"),
    same("libzip/regress/data/testdir.zip", "a directory entry and a file"),
    built_with("--allow-empty",
               same("libzip/regress/data/testempty.zip", "no entries, the end record alone")),
    refused("libzip/regress/data/testextrabytes.zip",
            "4 stray bytes after its end of central directory record",
            "bytes after the end record"),
    same("libzip/regress/data/testfile-UTF8.zip", "UTF-8 name"),
    same_contents("libzip/regress/data/testfile-cp437.zip",
                  "CP437 name of 0x81-0x90 (\"üéâ...\"), which unzip keeps as bytes"),
    same("libzip/regress/data/testfile-ef.zip", "extra fields"),
    same("libzip/regress/data/testfile-long-comment.zip", "22781-byte archive comment"),
    refused("libzip/regress/data/testfile-lzma.zip", "compressed with LZMA", "LZMA"),
    same("libzip/regress/data/testfile-plus-extra.zip", "an extra field"),
    same("libzip/regress/data/testfile-stored-dos.zip", "stored, made on DOS"),
    same("libzip/regress/data/testfile-torrentzip-modified.zip", "TorrentZip layout, changed"),
    same("libzip/regress/data/testfile-torrentzip.zip", "TorrentZip layout"),
    refused("libzip/regress/data/testfile-truncated.zip", "not a ZIP archive",
            "cut before the end record"),
    refused("libzip/regress/data/testfile-xz.zip", "compressed with XZ", "xz"),
    refused("libzip/regress/data/testfile-zstd.zip", "compressed with Zstandard", "zstd"),
    refused("libzip/regress/data/testfile.txt", "not a ZIP archive", "empty input for an add test"),
    same("libzip/regress/data/testfile.zip", "one empty stored entry"),
    same("libzip/regress/data/testfile0.zip", "one stored entry"),
    same("libzip/regress/data/testfile2014.zip", "one stored entry of 2014"),
    same("libzip/regress/data/teststdin.zip", "ZIP64 field in the local header, sizes real"),
    same("libzip/regress/data/teststored.zip", "one stored entry"),
    same_contents("libzip/regress/data/utf-8-standardization-input.zip", "CP437 name"),
    same_contents("libzip/regress/data/utf-8-standardization-output.zip", "CP437 name"),
    same("libzip/regress/data/zip-in-archive-comment.zip", "a decoy archive inside the comment"),
    refused("libzip/regress/data/zip64-3mf.zip", "is in ZIP64 form",
            "ZIP64 with the end record's fields all ones"),
    refused("libzip/regress/data/zip64-in-archive-comment.zip", "is in ZIP64 form",
            "a decoy ZIP64 locator inside the comment"),
    refused("libzip/regress/data/zip64.zip", "is in ZIP64 form", "ZIP64 archive"),
    same("libzip/regress/data/zipcmp_zip_dir.zip", "three stored entries"),

    // ---- libarchive: its ZIP reader's samples, decoded from the .uu files.
    same("libarchive/zip/test_compat_zip_1.zip", "ProGuard jar: streamed, signed descriptors"),
    refused("libarchive/zip/test_compat_zip_2.zip", "followed by 6 bytes that belong to no record",
            "junk between the two entries"),
    same("libarchive/zip/test_compat_zip_3.zip", "stored and deflated with descriptors"),
    same("libarchive/zip/test_compat_zip_4.zip", "511 bytes in front, offsets not adjusted"),
    same("libarchive/zip/test_compat_zip_5.zip",
         "stored entries streamed with zero local sizes; the builder fills them in"),
    same("libarchive/zip/test_compat_zip_6.zip", "made on DOS, nested folders"),
    same("libarchive/zip/test_compat_zip_7.xps", "XPS document, unsigned descriptors"),
    same("libarchive/zip/test_compat_zip_8.zip", "backslashes as separators (unzip warns)"),
    refused("libarchive/zip/test_read_data_into_fd_size_exceeds_declared_deflate.zip",
            "gives more than its declared 10 bytes", "inflates past its declared size"),
    refused("libarchive/zip/test_read_data_into_fd_size_exceeds_declared_stored.zip",
            "gives more than its declared 10 bytes", "stored, sizes 20 and 10"),
    refused("libarchive/zip/test_read_format_zip.zip",
            "data descriptor of entry 'file2' is missing or disagrees",
            "descriptor with a deliberately wrong CRC"),
    refused("libarchive/zip/test_read_format_zip_7075_utf8_paths.zip", "names a different entry",
            "Unicode path fields; local and central names differ in form"),
    same("libarchive/zip/test_read_format_zip_7z_deflate.zip",
         "7-Zip, 8 dynamic blocks, two links"),
    refused("libarchive/zip/test_read_format_zip_7z_lzma.zip", "compressed with LZMA",
            "7-Zip, stored and LZMA"),
    refused("libarchive/zip/test_read_format_zip_bz2_hang.zip", "not a ZIP archive",
            "fuzz sample, no end record"),
    refused("libarchive/zip/test_read_format_zip_bzip2.zipx", "compressed with BZip2", "bzip2"),
    refused("libarchive/zip/test_read_format_zip_bzip2_multi.zipx", "compressed with BZip2",
            "bzip2"),
    same("libarchive/zip/test_read_format_zip_comment_stored_1.zip",
         "archive comment, stored entries"),
    same("libarchive/zip/test_read_format_zip_comment_stored_2.zip", "long comment, 13-bit codes"),
    refused("libarchive/zip/test_read_format_zip_encryption_data.zip", "uses strong encryption",
            "strong encryption of the data"),
    refused("libarchive/zip/test_read_format_zip_encryption_header.zip", "is in ZIP64 form",
            "strong encryption of the central directory; its end record makes no sense"),
    refused("libarchive/zip/test_read_format_zip_encryption_partially.zip",
            "uses strong encryption", "one entry plain, one strongly encrypted"),
    refused("libarchive/zip/test_read_format_zip_extra_padding.zip", "not a ZIP archive",
            "end record's signature starts with a zero byte"),
    refused("libarchive/zip/test_read_format_zip_filename_cp866.zip",
            "U+03B1 'α' is not in code page 1252",
            "CP866 names, read as CP437 as the format says of names not from Unix"),
    built_with("--name-encoding 932 --codepage 932",
               refused("libarchive/zip/test_read_format_zip_filename_cp932.zip",
                       "U+8868 '表' ends in byte 0x5C in code page 932",
                       "Shift-JIS names: a 0x5C second byte would separate folders")),
    refused("libarchive/zip/test_read_format_zip_filename_koi8r.zip",
            "U+2568 '╨' is not in code page 1252", "KOI8-R names, read as CP437"),
    built_with("--codepage 932", refused("libarchive/zip/test_read_format_zip_filename_utf8_jp.zip",
                                         "U+8868 '表' ends in byte 0x5C in code page 932",
                                         "UTF-8 Japanese names; in Shift-JIS a 0x5C second byte")),
    built_with("--codepage 1251",
               refused("libarchive/zip/test_read_format_zip_filename_utf8_ru.zip",
                       "entries 'ПРИВЕТ' and 'привет' differ only in case",
                       "UTF-8 Russian names, the same word in capitals and small letters")),
    built_with("--codepage 1251",
               refused("libarchive/zip/test_read_format_zip_filename_utf8_ru2.zip",
                       "'≡≥Θ≈σ⌠': U+2261 '≡' is not in code page 1251",
                       "a UTF-8 Russian name and a KOI8-R one, which reads as CP437")),
    same("libarchive/zip/test_read_format_zip_high_compression.zip", "262304 bytes from 437"),
    same("libarchive/zip/test_read_format_zip_jar.jar", "a jar with one directory entry"),
    same("libarchive/zip/test_read_format_zip_length_at_end.zip", "deflated with a descriptor"),
    refused("libarchive/zip/test_read_format_zip_lzma.zipx", "compressed with LZMA", "LZMA"),
    refused("libarchive/zip/test_read_format_zip_lzma_alone_leak.zipx", "not a ZIP archive",
            "fuzz sample, no end record"),
    refused("libarchive/zip/test_read_format_zip_lzma_multi.zipx", "compressed with LZMA", "LZMA"),
    refused("libarchive/zip/test_read_format_zip_lzma_stream_end.zipx", "compressed with LZMA",
            "LZMA with end marker"),
    same("libarchive/zip/test_read_format_zip_mac_metadata.zip",
         "Mac metadata entries, descriptors"),
    refused("libarchive/zip/test_read_format_zip_malformed1.zip", "not a ZIP archive",
            "fuzz sample, a header of zeros in ASCII"),
    refused("libarchive/zip/test_read_format_zip_msdos.zip",
            "entry 'def' is a file and entry 'def/foo' needs a folder of the same name",
            "entry def without a slash is a file, so def/foo cannot be made"),
    same("libarchive/zip/test_read_format_zip_nested.zip", "an archive stored in the archive"),
    same("libarchive/zip/test_read_format_zip_nofiletype.zip", "nonsense external attributes"),
    same("libarchive/zip/test_read_format_zip_padded1.zip",
         "89 bytes in front, offsets not adjusted"),
    refused("libarchive/zip/test_read_format_zip_padded2.zip",
            "189 stray bytes after its end of central directory record",
            "padding after the end record"),
    refused("libarchive/zip/test_read_format_zip_padded3.zip",
            "189 stray bytes after its end of central directory record", "padding at both ends"),
    same("libarchive/zip/test_read_format_zip_pkware_unix.zip", "PKWARE Unix extra field"),
    refused("libarchive/zip/test_read_format_zip_ppmd8.zipx", "compressed with PPMd", "PPMd"),
    refused("libarchive/zip/test_read_format_zip_ppmd8_aes256_streaming.zipx",
            "uses AES encryption", "PPMd inside AES"),
    refused("libarchive/zip/test_read_format_zip_ppmd8_crash_1.zipx", "not a ZIP archive",
            "fuzz sample, no end record"),
    refused("libarchive/zip/test_read_format_zip_ppmd8_crash_2.zipx", "not a ZIP archive",
            "fuzz sample, no end record"),
    refused("libarchive/zip/test_read_format_zip_ppmd8_multi.zipx", "compressed with PPMd", "PPMd"),
    refused("libarchive/zip/test_read_format_zip_size_exceeds_declared_deflate.zip",
            "gives more than its declared 10 bytes", "inflates past its declared size"),
    refused("libarchive/zip/test_read_format_zip_size_exceeds_declared_stored.zip",
            "gives more than its declared 10 bytes", "stored, sizes 20 and 10"),
    same("libarchive/zip/test_read_format_zip_symlink.zip",
         "a Unix link, written as its target text"),
    refused("libarchive/zip/test_read_format_zip_symlink_unsupported_compression.zip",
            "compressed with method 200", "a link compressed with method 200"),
    same("libarchive/zip/test_read_format_zip_traditional_encryption_data.zip",
         "encrypted and deflated, bit 3"),
    refused("libarchive/zip/test_read_format_zip_uncompressed_size_off_by_4gib.zip",
            "is in ZIP64 form", "ZIP64 size 2^32 + 5"),
    same("libarchive/zip/test_read_format_zip_ux.zip", "Info-ZIP Unix extra field"),
    refused("libarchive/zip/test_read_format_zip_with_invalid_traditional_eocd.zip",
            "is in ZIP64 form", "ZIP64 whose plain end record is invalid"),
    refused("libarchive/zip/test_read_format_zip_xz_multi.zipx", "compressed with XZ", "xz"),
    same("libarchive/zip/test_read_format_zip_zip64a.zip",
         "streamed with ZIP64 local fields only, sizes small"),
    same("libarchive/zip/test_read_format_zip_zip64b.zip",
         "streamed with ZIP64 local fields only, sizes small"),
    refused("libarchive/zip/test_read_format_zip_zipx_lzma_oom.zipx", "not a ZIP archive",
            "fuzz sample, no end record"),
    refused("libarchive/zip/test_read_format_zip_zstd.zipx", "compressed with Zstandard", "zstd"),
    refused("libarchive/zip/test_read_format_zip_zstd_multi.zipx", "compressed with Zstandard",
            "zstd"),
    same("libarchive/zip/test_write_disk_appledouble_zip.zip", "AppleDouble entries, descriptors"),

    // ---- wuffs: DEFLATE, zlib and gzip samples are no ZIP archives; two ZIPs.
    refused("wuffs/test/data/256.bytes.gz", "not a ZIP archive", "gzip, one stored block"),
    refused("wuffs/test/data/DCI-P3-D65.icc.zlib", "not a ZIP archive",
            "zlib, ending in an empty stored block"),
    refused("wuffs/test/data/README.md", "not a ZIP archive", "upstream's notes on these files"),
    // Names of Greek letters and an emoji, which no ANSI code page holds together: taken
    // byte for byte, so that the entries' data is still compared.
    built_with("--name-encoding raw",
               same_contents("wuffs/test/data/archive.password-is-asdf.zip",
                             "eight entries encrypted, bit 3; an encrypted empty file")),
    built_with("--name-encoding raw",
               same_contents("wuffs/test/data/archive.zip",
                             "eight entries, UTF-8 names without the flag, an empty file")),
    refused("wuffs/test/data/artificial-deflate/backref-crosses-blocks.deflate",
            "not a ZIP archive", "raw DEFLATE: a match back into the block before"),
    refused("wuffs/test/data/artificial-deflate/degenerate-huffman.deflate", "not a ZIP archive",
            "raw DEFLATE: one-code distance tree"),
    refused("wuffs/test/data/artificial-deflate/distance-32768.deflate", "not a ZIP archive",
            "raw DEFLATE: distance 32768"),
    refused("wuffs/test/data/artificial-deflate/distance-code-31.deflate", "not a ZIP archive",
            "raw DEFLATE: distance code 31"),
    refused("wuffs/test/data/artificial-deflate/huffman-primlen-9.deflate", "not a ZIP archive",
            "raw DEFLATE: 15-bit codes in both trees"),
    refused("wuffs/test/data/midsummer.txt.gz", "not a ZIP archive", "gzip"),
    refused("wuffs/test/data/midsummer.txt.zlib", "not a ZIP archive", "zlib"),
    refused("wuffs/test/data/pi.txt.gz", "not a ZIP archive", "gzip, distances up to 32498"),
    refused("wuffs/test/data/pi.txt.zlib", "not a ZIP archive", "zlib"),
    refused("wuffs/test/data/romeo.txt.deflate", "not a ZIP archive",
            "raw DEFLATE, one dynamic block"),
    refused("wuffs/test/data/romeo.txt.fixed-huff.deflate", "not a ZIP archive",
            "raw DEFLATE, one fixed block"),
    refused("wuffs/test/data/romeo.txt.gz", "not a ZIP archive", "gzip"),
    refused("wuffs/test/data/romeo.txt.zlib", "not a ZIP archive", "zlib"),
};

// The passwords the corpora's README gives, by the start of the files' paths.
const std::pair<const char*, const char*> passwords[] = {
    {"yauzl/test/success/traditional-encryption", "a"},
    {"libzip/regress/data/encrypt.zip", "foo"},
    {"libzip/regress/data/encrypt_plus_extra", "foo"},
    {"libzip/regress/data/encrypt-1234.zip", "1234"},
    {"libzip/regress/data/empty-pkware.zip", "1"},
    {"libzip/regress/data/encrypt-pkware-noentropy", "no-entropy"},
    {"libzip/regress/data/broken.zip", "crypt"},
    {"libarchive/zip/test_read_format_zip_traditional_encryption_data.zip", "12345678"},
    {"wuffs/test/data/archive.password-is-asdf.zip", "asdf"},
};

// Matching by beginning lets one line serve several archives:
// "yauzl/test/success/traditional-encryption" covers four files, and
// "libzip/regress/data/encrypt_plus_extra" covers the plain file and both modified ones.
std::string password_of(const std::string& file) {
  // The first match wins. At present no prefix in the list begins with another, so their order
  // does not matter; a shorter prefix added in front of a longer one would hide it. `rfind` with
  // position 0 tries the start of the path alone, so a prefix occurring further inside does not
  // count.
  for (const auto& [prefix, password] : passwords)
    if (file.rfind(prefix, 0) == 0) return password;
  // An empty result means that the archive needs no password. The test then leaves out
  // `--password` and unzip's `-P` altogether instead of passing an empty argument.
  return "";
}

// No run of either tool may take longer; a hang then shows up as exit code 124.
const char* const TIME_LIMIT = "timeout -k 5 60 ";

// Files of the suites that are not archives of their own: licences, manifests, and the expected
// outputs that sit next to the inputs they belong to.
bool is_companion(const fs::path& relative) {
  // The checks run from the name alone to lookups on disk, and the first that holds settles it. A
  // file accepted here needs no row, so a rule that is too wide would take archives out of the
  // coverage test without any failure.
  const std::string name = relative.filename().string();
  // Iterating a path yields its components, so 2 means a file directly in a suite's folder:
  // "yauzl/LICENSE" is yauzl and LICENSE. A file named LICENSE deeper down has more components,
  // does not pass here and needs a row unless a later rule takes it.
  if (std::distance(relative.begin(), relative.end()) == 2 &&
      (name == "MANIFEST.txt" || name == "LICENSE" || name == "COPYING"))
    return true;
  // The length test comes first because the subtraction below is unsigned and would wrap for a
  // shorter name, making `compare` throw. It is strict, so a file named exactly like a suffix is
  // no companion. For "x.decompressed", 14 characters against a suffix of 13, the comparison
  // starts at position 1.
  for (const char* suffix : {".decompressed", ".commentary.txt", ".make-artificial.txt"})
    if (name.size() > std::strlen(suffix) &&
        name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
      return true;
  // `relative` has no root, so it has to be joined to `corpora` before asking the disk; otherwise
  // the lookup would depend on the folder the tests are started from.
  const fs::path here = corpora / relative;
  // The ending is added to the whole name and replaces nothing. A file romeo.txt is taken for the
  // expected output of romeo.txt.gz or romeo.txt.zlib beside it, while romeo.txt.deflate is looked
  // up as romeo.txt.deflate.gz and so stays a sample with a row of its own.
  for (const char* packed : {".gz", ".zlib"})
    if (fs::exists(here.string() + packed)) return true;
  // yauzl keeps the expected tree of X.zip in a folder X beside it.
  fs::path folder = relative.parent_path();
  // Climbs from the file's folder towards the suite. For yauzl/test/success/directories/a/b.txt it
  // would ask for directories/a.zip and then for directories.zip, which exists. It stops before
  // the suite's own folder, because "yauzl" alone has no parent path. The consequence for new
  // samples: a ZIP put beside a folder of the same name exempts everything in that folder from
  // needing a row.
  for (; !folder.empty() && folder.has_parent_path(); folder = folder.parent_path())
    if (fs::exists(corpora / (folder.string() + ".zip"))) return true;
  // Whatever no rule recognises counts as a sample, so an unknown file makes the coverage test
  // fail until someone writes a row for it.
  return false;
}

// Compares the two sides as sets of relative paths, in both directions. The checks are `EXPECT`,
// so one run reports all the missing, surplus and doubled paths instead of stopping at the first.
TEST(ThirdPartySuites, EveryFileHasARowAndEveryRowAFile) {
  // A sorted set, because directory iteration comes in no particular order; failures are then
  // listed in the same order on each run.
  std::set<std::string> on_disk;
  for (const char* suite : suites)
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(corpora / suite))
      if (e.is_regular_file()) {
        // Turns the iterator's path into the form the rows use, such as
        // "libzip/regress/data/test.zip". It works on the text of the paths and does not resolve
        // links, which fits because the iterated paths were themselves made by appending to
        // `corpora`.
        const fs::path relative = e.path().lexically_relative(corpora);
        if (!is_companion(relative)) on_disk.insert(relative.string());
      }
  // The check lies in the insertion: `second` is false when the path is already there. A doubled
  // path would also give two cases the same generated name.
  std::set<std::string> in_table;
  for (const Row& row : rows)
    EXPECT_TRUE(in_table.insert(row.file).second) << "twice: " << row.file;
  // Catches a sample that was added to a suite without deciding what should become of it.
  for (const std::string& file : on_disk)
    EXPECT_TRUE(in_table.count(file)) << "no row says what becomes of " << file;
  // Catches the reverse, a sample that was removed or renamed while its row stayed, and also a
  // misspelt path in the table.
  for (const std::string& file : in_table)
    EXPECT_TRUE(on_disk.count(file)) << "a row names a file the suites do not hold: " << file;
}

// What a run's exit code says when it is neither 0 nor 1.
std::string exit_trouble(const CommandResult& r) {
  // 124 is what `timeout` returns when the limit of 60 seconds ran out. 137 is 128 + 9, the result
  // when the tool ignored the first signal and was killed 5 seconds later through `-k 5`. This has
  // to be tested before the next line, which would otherwise report the second case as an ordinary
  // death by signal 9.
  if (r.exit_code == 124 || r.exit_code == 137) return "it did not end within the time limit";
  // The shell's convention for a process ended by a signal is 128 plus its number: 139 gives
  // signal 11, a segmentation fault. That is how a crash of either tool becomes readable in the
  // failure text.
  if (r.exit_code >= 128) return "it was killed by signal " + std::to_string(r.exit_code - 128);
  return "exit code " + std::to_string(r.exit_code);
}

// A newline ends a line and does not start another, so "a\nb\n" gives two lines, an empty text
// gives none, and an empty line in the middle is kept. The test relies on this when it counts the
// written files by the lines of the output.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of the one box an aborted run shows before sfxtool's own last line, or a note
// saying what was there instead.
std::string single_box_text(const std::string& err) {
  // The box is expected as the caption, a colon and a space, then the text. Both ends are cut off
  // so that what remains can be matched against the catalog.
  const std::string head = std::string(program_caption) + ": ";
  // Begins with the newline that ends the box's text, so that newline is cut away too and does not
  // spoil the match with the catalog's format.
  const std::string tail = "\nsfxtool: Unzip Aborted\n";
  // The length is tested first for two reasons: it keeps the position in the last comparison from
  // wrapping below zero, and it makes sure that head and tail do not share characters. An output
  // of just head and tail passes and gives an empty text.
  if (err.size() < head.size() + tail.size() || err.compare(0, head.size(), head) != 0 ||
      err.compare(err.size() - tail.size(), tail.size(), tail) != 0)
    return "(not one message box: " + err + ")";
  // What lies between the two ends, newlines included; a message may run over several lines.
  const std::string text = err.substr(head.size(), err.size() - head.size() - tail.size());
  // Another caption at the start of a line is the sign of a second box, as newlines alone are
  // allowed within one. The note carries the whole error output, and the caller prints it when the
  // message does not match.
  if (text.find("\n" + head) != std::string::npos) return "(more than one box: " + err + ")";
  return text;
}

// Holds no state of its own; each case gets its row through `GetParam()` and makes its own
// temporary folder.
class ThirdParty : public ::testing::TestWithParam<Row> {
 protected:
  // Runs once before the first case. The tools started later inherit the variable, so they work in
  // a UTF-8 locale whatever the machine is set to. That matters to unzip, which writes names
  // flagged as UTF-8 according to the locale, and so to each row that compares such names. The 1
  // replaces a value that is already set.
  static void SetUpTestSuite() { setenv("LC_ALL", "C.UTF-8", 1); }
};

// The order is build, snapshot, extraction, snapshot, unzip, comparison. The temporary folder
// holds setup.exe, run/out for the stub's files and ref for unzip's. `ASSERT` stands where the
// following steps need the result, `EXPECT` where the case can go on and report more.
TEST_P(ThirdParty, RefusedOrExtractedLikeUnzipOrEndedWithAMessage) {
  const Row& row = GetParam();
  // unzip provides the reference and `timeout` the limit on each run. Where either is absent the
  // case returns here with nothing checked and without a failure.
  if (!have_tool("unzip") || !have_tool("timeout")) return;
  // The case's name has its punctuation replaced by underscores, so this puts the real path and
  // the note into each failure message below.
  SCOPED_TRACE(std::string(row.file) + ": " + row.note);
  const std::string archive = (corpora / row.file).string();
  TempDir dir;

  // The archive's path is quoted because many sample names hold spaces, while the options are not,
  // so that the shell splits them. The command runs in the temporary folder, which is where the
  // relative name setup.exe ends up.
  const CommandResult built = run_shell(
      TIME_LIMIT + sfxtool("build -o setup.exe --zip " + quote(archive) + " " + row.options),
      dir.path());
  // Handled first and finished with a return, so that everything after this block can count on a
  // self-extractor that was built.
  if (row.expect == Expect::refused) {
    // Exactly 2, not merely something other than 0: a crash or a hang gives 124 or at least 128
    // and must not pass for a refusal.
    ASSERT_EQ(built.exit_code, 2) << exit_trouble(built) << "\n" << built.err;
    // One error: a line of its own, or a line over the list of every name it refuses.
    const std::vector<std::string> lines = lines_of(built.err);
    // The checks after this look at `lines[0]`, so a builder that failed silently has to end the
    // case here.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("sfxtool: ", 0), 0u) << built.err;
    // With a single line the loop does not run. If there are more, the first has to end in a colon
    // and each of the others has to be indented by two spaces; a second message or a stray
    // diagnostic breaks that form and fails.
    for (size_t i = 1; i < lines.size(); ++i)
      EXPECT_TRUE(lines[0].back() == ':' && lines[i].rfind("  ", 0) == 0) << built.err;
    // Ties the refusal to the reason the row gives. Without it, an archive refused for some other
    // fault would still pass.
    EXPECT_NE(built.err.find(row.error), std::string::npos) << built.err;
    // The name is the one given to `-o` above. A file there would mean that the builder had begun
    // to write before it found the fault, or did not clean up.
    EXPECT_FALSE(fs::exists(dir.path() / "setup.exe")) << "a refused build left its output";
    return;
  }
  // Ends the case, because the extraction below has nothing to run without setup.exe. An archive
  // the builder should accept but refuses fails here, with its error text shown.
  ASSERT_EQ(built.exit_code, 0) << exit_trouble(built) << "\n" << built.err;

  // The run extracts into run/out; everything else in the case's folder must stay as it was.
  const fs::path run = dir.path() / "run", out = run / "out";
  // Has to come before the snapshot, or the new folder would itself show up as a change. Only run
  // is created; `out` is left for the extraction to make.
  fs::create_directories(run);
  // Taken after the build, so setup.exe belongs to the state that must not change, and with `out`
  // given as the folder where changes are allowed. An entry that escaped through "../" or a
  // sibling folder would appear as a difference.
  const FolderSnapshot before = snapshot_folder(dir.path(), out);
  // Empty for archives that are not encrypted. One lookup serves both tools, so the stub and unzip
  // are given the same password. The extraction starts in run, which is why it names the program
  // as ../setup.exe and the target as plain out.
  const std::string password = password_of(row.file);
  // --overwrite: an archive holding one name twice ends with the second, as unzip -o does.
  const CommandResult ours =
      run_shell(TIME_LIMIT + sfxtool("extract ../setup.exe -d out --overwrite" +
                                     (password.empty() ? "" : " --password " + quote(password))),
                run);
  // Has to happen before unzip runs: its ref folder is made in the same temporary folder and would
  // count as a change. An empty text means no difference; it is an `EXPECT`, so the contents are
  // still compared after a failure here.
  EXPECT_EQ(snapshot_changes(before, snapshot_folder(dir.path(), out)), "")
      << "the run wrote outside its folder";
  // 2 after one of the stub's messages, as the stub itself ends.
  ASSERT_TRUE(ours.exit_code == 0 || ours.exit_code == 2) << exit_trouble(ours) << "\n" << ours.err;

  // `-o` keeps unzip from asking before it replaces a file and `-qq` keeps it quiet. Its exit code
  // is saved because that of `chmod` would otherwise take its place. The `chmod` makes sure the
  // comparison can read files and enter folders to which the archive gave no such permission; its
  // errors are dropped, as ref need not exist for an archive without entries. The time limit
  // covers unzip alone.
  const CommandResult reference =
      run_shell(TIME_LIMIT + std::string("unzip -qq -o ") +
                    (password.empty() ? "" : "-P " + quote(password) + " ") + quote(archive) +
                    " -d ref; status=$?; chmod -R u+rwX ref 2>/dev/null; exit $status",
                dir.path());
  // Each file line names the file as the run created it, relative to the run's folder.
  std::vector<std::string> written;
  // The lines are kept in the order they were printed. The branch for messages depends on that
  // when it drops the last one as possibly unfinished.
  for (const std::string& line : lines_of(ours.out)) {
    // A second check on where the files go, made on what the run itself reports instead of on what
    // the snapshots show.
    EXPECT_EQ(line.rfind("out/", 0), 0u) << "a file outside the folder: " << line;
    // Cuts the 4 characters of "out/", so "out/a/b.txt" becomes "a/b.txt" and can be looked up
    // below ref as well as below out. The check before it does not stop the case, so a shorter
    // line can get here; `substr(4)` would throw for it, while the minimum makes it an empty name.
    written.push_back(line.substr(std::min<size_t>(4, line.size())));
  }

  // Only this branch leaves unzip's exit code unchecked: an archive that stops the stub may well
  // make unzip fail too.
  if (row.expect == Expect::message) {
    // The check further up let both 0 and 2 through; here a run that finished normally would be
    // wrong.
    EXPECT_EQ(ours.exit_code, 2) << ours.err;
    // Either the bare text of the box or a note in parentheses about what was found instead; both
    // are printed if the next check fails.
    const std::string box = single_box_text(ours.err);
    // Compared as a catalog index and not as text, because a message can have file names or
    // numbers filled into its placeholders. For the rows with `WRONG_PASSWORD` the index has to be
    // 6.
    EXPECT_EQ(program_text_of(box), row.message)
        << "the run ended with \"" << box << "\", not with " << describe_program_text(row.message);
    // The file being written when the run stopped may be partial; those before it are whole.
    if (!written.empty()) written.pop_back();
    // Goes by the list of names and not by the whole trees: unzip may have gone on to entries that
    // the stub never reached, and those are no fault here. After the line above, the list holds
    // only files that were finished before the stop.
    EXPECT_EQ(file_differences(dir.path() / "ref", out, written), "");
    return;
  }
  // From here on the row expects a complete extraction, so the 2 that was allowed earlier is a
  // failure too. The stub's message is shown with it.
  EXPECT_EQ(ours.exit_code, 0) << ours.err;
  // An exact comparison, so a further box or warning fails even if the exit code is 0. The number
  // ties the two outputs together: for an archive of three files the run has to print three lines
  // and then report "3 file(s) unzipped successfully"; an empty archive has to report 0.
  EXPECT_EQ(ours.err, std::string(program_caption) + ": " + std::to_string(written.size()) +
                          " file(s) unzipped successfully\n");
  // 1 is unzip's code for warnings with the work still done, as for the sample with backslashes as
  // separators. Anything higher may leave ref incomplete, and comparing against it would blame the
  // stub for unzip's failure, so the case ends.
  ASSERT_TRUE(reference.exit_code == 0 || reference.exit_code == 1)
      << "unzip: " << exit_trouble(reference) << "\n"
      << reference.err;
  // Only `same_as_unzip` and `same_contents` get this far, since the other two returned above, so
  // one test is enough to tell them apart.
  const NameRule names =
      row.expect == Expect::same_contents ? NameRule::contents_only : NameRule::same_names;
  // Compares the two folders themselves and not the list of written files, so that a file found on
  // one side only can show up. The result describes the differences and is empty when there are
  // none, which puts the details straight into the failure text.
  EXPECT_EQ(extraction_differences(dir.path() / "ref", out, names), "");
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so
// "libzip/regress/data/test.zip" becomes "libzip_regress_data_test_zip". The names must also be
// unique: two files that differ only in punctuation, such as a-b.zip and a_b.zip in one folder,
// would collide and could not both be registered.
std::string test_name(const Row& row) {
  std::string name;
  // The cast matters for bytes above 0x7F: as a plain `char` they may be negative, which `isalnum`
  // does not allow.
  for (const char* c = row.file; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

// GoogleTest finds this function by the type of its argument, so it has to stay in the same
// namespace as `Row`. Without it a row would be printed as its raw bytes, which are mostly
// pointers and say nothing about the archive.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.file;
}

INSTANTIATE_TEST_SUITE_P(Corpora, ThirdParty, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           // Only unwraps the row, because the generator is called with a
                           // `TestParamInfo` and not with the parameter itself. Without a
                           // generator the cases would be numbered, and their names would shift
                           // whenever a row is inserted.
                           return test_name(info.param);
                         });

}  // namespace
