// "sfxtool build": a self-extractor from the stub and a ZIP archive.
#include <algorithm>
#include <cctype>

#include "builder/builtin_stub.h"
#include "builder/code_signing.h"
#include "builder/commands.h"
#include "builder/disk_media.h"
#include "builder/exit_codes.h"
#include "builder/file_io.h"
#include "builder/own_output.h"
#include "builder/password_source.h"
#include "builder/self_extractor.h"
#include "builder/spanned_set.h"
#include "builder/target_code_page.h"
#include "builder/temporary_path.h"
#include "builder/text_output.h"
#include "builder/tool_error.h"
#include "builder/verbosity.h"
#include "builder/progress_line.h"
#include "builder/entry_listing.h"
#include "builder/zip_format.h"
#include "builder/zip_rebase.h"
#include "builder/zip_writer.h"
#include "builder/workers.h"
#include "builder/pe_image.h"
#include "builder/config_block.h"
#include "builder/deflate_piece.h"
#include <optional>
#include "startup/stub_config.h"

namespace {

// The text begins with a space so that it can be joined straight onto an option's help: a limit of
// 64 gives " (at most 64 bytes)". The limit counts bytes, not characters.
std::string at_most(size_t limit) {
  return " (at most " + std::to_string(limit) + " bytes)";
}

// What the command line asks for. The actions of build_options fill it during parsing, and
// run_build then checks the combinations and derives from them the option bits, the CRC mode, the
// password and the disk size. Since those actions hold references to its fields, it must stay in
// place for as long as the option table is used.
struct BuildRequest {
  std::string output;
  std::string zip;
  std::string stub;  // empty: the built-in one
  BuildSettings settings;
  // These four are kept as given rather than applied at once, so that run_build can refuse
  // contradictory pairs whatever their order on the command line. Only then do they become bits in
  // settings.options and a value in settings.crc.
  bool yes_no = false;
  bool ok_cancel = false;
  bool crc_from_sections = false;
  bool no_crc = false;
  ZipWriteSettings from_folders;  // for an archive made from folders
  // The level alone cannot tell a default from a number the user typed, and run_build must refuse
  // --level beside --zip. The other "given" fields below serve the same kind of check.
  bool level_given = false;
  std::string span;  // the disk size of a spanned set; empty: one self-extractor file
  SpanSettings spanned;
  bool images = false;
  SigningRequest signing;
  PasswordSources passwords;
  bool name_given = false;          // --sign-name
  bool program_name_given = false;  // --name
  bool name_encoding_given = false;
  VerbosityGiven verbosity;
};

// The order of this table matters: an entry with no long name and no action is a heading, and the
// options after it belong under it. The actions write into `r` by reference, so `r` must outlive
// the returned table.
std::vector<OptionDef> build_options(BuildRequest& r) {
  // The inner lambda refers to the caller's field itself, not to the outer lambda's parameter, so
  // it stays valid once this helper has returned. A second call of the action replaces the first
  // value.
  const auto text = [](std::string& field) {
    return [&field](const std::string& v) { field = v; };
  };
  const auto flag = [](bool& field) { return [&field](const std::string&) { field = true; }; };
  // The option bit is captured by value, since the parameter is gone by the time the action runs.
  // Bits are added with OR, so these options combine in any order and none clears another.
  const auto bit = [&r](uint32_t option) {
    return [&r, option](const std::string&) { r.settings.options |= option; };
  };
  HeaderStrings& h = r.settings.header;
  std::vector<OptionDef> defs = {
      {"output", 'o', "FILE",
       "the self-extractor to write; an existing file is replaced only\nonce the new one is "
       "complete; with --span, the folder that gets the disks",
       text(r.output)},
      {"zip", 0, "ARCHIVE", "the ZIP archive to put in, instead of one made from FOLDERs",
       text(r.zip)},
      {"stub", 0, "FILE",
       "the stub to start from (default: the one built into sfxtool,\nwhich sfxtool --version "
       "describes)",
       [&r](const std::string& v) {
         // An empty r.stub means the built-in stub, so an empty name given here would silently
         // select that one instead of being reported.
         if (v.empty()) throw UsageError("--stub needs a file name");
         r.stub = v;
       }},
      {"allow-empty", 0, "",
       "build from an input of no entries all the same (FOLDERs that hold\nno file and no folder, "
       "or an ARCHIVE of no entries): a package\nthat unzips nothing, with 0 files to show for it",
       flag(r.settings.allow_empty)},
      {"jobs", 'j', "N",
       "work on N threads (default: one for each processor; at levels\n10 to 12 at most as "
       "many as fit in about 112 MB); the\nself-extractor is the same whatever N is",
       [](const std::string& v) {
         // The length and digit tests come before std::stoi, which throws on text that is no
         // number or is too large. Signs and spaces fail here, "0012" passes as 12, and "0" or
         // "0000" is caught by the comparison with zero below.
         const bool digits =
             !v.empty() && v.size() <= 4 && v.find_first_not_of("0123456789") == std::string::npos;
         if (!digits || std::stoi(v) == 0)
           throw UsageError("--jobs takes a number of threads from 1 to 9999, not '" + v + "'");
         // Unlike the other actions, this one takes effect while the options are still being
         // parsed and leaves nothing in the request.
         set_worker_count(static_cast<unsigned>(std::stoi(v)));
       }},
      {"", 0, "", "code page", nullptr},
      {"codepage", 0, "N",
       "the ANSI code page of the Windows systems the self-extractor is\nfor (default 1252): "
       "874, 932, 936, 949, 950 or 1250-1258",
       [&r](const std::string& v) { r.settings.code_page = parse_ansi_code_page(v); }},
      {"name-encoding", 0, "ENC",
       "how the names of the --zip ARCHIVE are read, for every entry:\nutf-8, a code page "
       "(437, 850, 1252, ...), or raw for names\nalready in the target code page, kept byte for "
       "byte (default:\nas the archive says of each: its UTF-8 flag or Unicode Path\nfield, "
       "UTF-8 from Unix, else 437)",
       [&r](const std::string& v) {
         // The flag is set only after the parser has accepted the value. run_build needs it
         // because a name encoding has no meaning for names that come from folders.
         r.settings.names = parse_name_encoding(v);
         r.name_encoding_given = true;
       }},
      {"", 0, "", "a set of disks", nullptr},
      {"span", 0, "SIZE",
       "make a spanned set of disks of SIZE bytes (k or m after it for KiB\nor MiB; 'floppy' for "
       "a 1.44 MB diskette): OUTPUT is then a folder\nthat gets disk1, disk2, ..., each the root "
       "of a disk labelled\nPKBACK# 001, PKBACK# 002, ... Each folder also holds its label in\n"
       ".windows-label, for Wine and the tests only, which a full disk has\nno room for: copy "
       "the other files to a real disk and label it with\nmtools (mlabel -i /dev/fd0 "
       "::\"PKBACK# 001\") or on Windows\n(label A: PKBACK# 001)",
       text(r.span)},
      {"exe-volumes", 0, "",
       "the archive's volumes are named like the program (.EXE): disk 1\nholds only the program, "
       "which holds the first volume; else each\ndisk holds a .ZIP volume",
       flag(r.spanned.exe_volumes)},
      {"images", 0, "", "also write OUTPUT/disk1.img, ...: FAT floppy images of the disks",
       flag(r.images)},
      {"name", 0, "FILE", "the program's name on disk 1, ending in .EXE (default SETUP.EXE)",
       [&r](const std::string& v) {
         r.spanned.program_name = v;
         r.program_name_given = true;
       }},
      {"", 0, "", "the archive made from FOLDERs", nullptr},
      {"level", 0, "0-12",
       "deflate level (default " + std::to_string(DEFAULT_DEFLATE_LEVEL) +
           "; 12 packs tightest, at some more time;\n1 to 9 go several times faster, a little "
           "larger); 0 stores\nevery file, and so does any level for a file that deflating\n"
           "does not make smaller",
       [&r](const std::string& v) {
         // The same guard as for --jobs: at most two digits reach std::stoi, so "007" is refused
         // for its length and "-1" for its sign, and the conversion itself cannot fail.
         const bool digits =
             !v.empty() && v.size() <= 2 && v.find_first_not_of("0123456789") == std::string::npos;
         if (!digits || std::stoi(v) > MAX_DEFLATE_LEVEL)
           throw UsageError("--level takes a number from 0 to 12, not '" + v + "'");
         r.from_folders.level = std::stoi(v);
         r.level_given = true;
       }},
      {"", 0, "", "header strings", nullptr},
      {"folder", 0, "TEXT",
       "the destination folder the dialog proposes" + at_most(HEADER_FOLDER_MAX) +
           ";\n\".\" is the folder the self-extractor runs from",
       text(h.folder)},
      {"note", 0, "TEXT", "a note kept in the file and never shown" + at_most(HEADER_NOTE_MAX),
       text(h.note)},
      {"prompt", 0, "TEXT",
       "a question asked before the dialog appears" + at_most(HEADER_PROMPT_MAX), text(h.prompt)},
      {"caption", 0, "TEXT", "the caption of that question" + at_most(HEADER_CAPTION_MAX),
       [&r](const std::string& v) {
         // The flag is separate from the text so that a caption given as an empty string can still
         // be told from no --caption at all.
         r.settings.header.caption = v;
         r.settings.caption_given = true;
       }},
      {"info", 0, "TEXT",
       "the text shown for the command-line word -info" + at_most(HEADER_INFO_MAX), text(h.info)},
      {"", 0, "", "behaviour", nullptr},
      {"overwrite", 0, "", "\"Overwrite files without prompting\" starts checked",
       bit(OPT_OVERWRITE)},
      {"auto", 0, "",
       "unzip at once, without waiting for the user (the command-line\nword NOAUTO turns this off "
       "again)",
       bit(OPT_AUTO)},
      {"caption-title", 0, "", "the dialog's title is the caption (\"Setup\" when there is none)",
       bit(OPT_CAPTION_TITLE)},
      {"prompt-yes-no", 0, "", "the question has Yes and No buttons instead of OK alone",
       flag(r.yes_no)},
      {"prompt-ok-cancel", 0, "", "the question has OK and Cancel buttons instead of OK alone",
       flag(r.ok_cancel)},
      {"elevate", 0, "",
       "the manifest asks Windows for administrator rights, for packages\nthat write where only "
       "administrators may",
       [&r](const std::string&) { r.settings.require_administrator = true; }},
      {"", 0, "", "self-check", nullptr},
      {"crc-from-sections", 0, "",
       "the stub's CRC starts at the section table, leaving the DOS and\nPE headers out (the entry "
       "point is still checked)",
       flag(r.crc_from_sections)},
      {"no-crc", 0, "", "store no CRC: the stub does not verify itself", flag(r.no_crc)},
      {"", 0, "", "signature", nullptr},
      {"sign", 0, "CERT",
       "sign the self-extractor with this certificate (PEM or DER) by\nosslsigncode; the stub's "
       "CRC then starts at the section table,\nsince signing changes the PE headers",
       text(r.signing.certificate)},
      {"key", 0, "KEY", "the certificate's private key (unencrypted)", text(r.signing.key)},
      {"sign-name", 0, "TEXT", "the program's name in the signature, which Windows shows",
       [&r](const std::string& v) {
         r.signing.description = v;
         r.name_given = true;
       }},
  };
  // These options come from a shared function, so they are put into the finished table rather than
  // written in it. The insertion point is the first entry without a long name, which is the first
  // heading.
  const std::vector<OptionDef> talk = verbosity_options(
      r.verbosity, "list each entry as it is added (\"  adding: NAME (deflated 63%)\")");
  // Before the first heading, with the options of what goes in and out.
  defs.insert(std::find_if(defs.begin(), defs.end(),
                           [](const OptionDef& d) { return d.long_name.empty(); }),
              talk.begin(), talk.end());
  // With the options of the archive made from folders, before the header strings.
  const auto header_strings = std::find_if(
      defs.begin(), defs.end(), [](const OptionDef& d) { return d.help == "header strings"; });
  const std::vector<OptionDef> passwords = password_options(
      r.passwords,
      "encrypt every file with the traditional ZIP password scheme; with\n--zip, the password "
      "the archive's encrypted entries are tested with");
  // The position was looked up after the insertion above because inserting into a vector
  // invalidates its iterators; nothing may change the table between the lookup and this line. The
  // lookup matches the heading's text, so if that heading were reworded the password options would
  // land at the end, under the last heading.
  defs.insert(header_strings, passwords.begin(), passwords.end());
  return defs;
}

// The help text below the usage line. The lines are broken by hand and the adjacent literals join
// into one string, so each needs its own line break.
const char* description =
    "Makes a self-extractor for 32-bit Windows: the stub, with the header strings and the ZIP\n"
    "archive appended as a section of its own. Entries must be stored or deflated, may use the\n"
    "traditional ZIP password scheme, and must not need ZIP64. Streamed entries are rewritten\n"
    "so that their local headers carry the CRC and sizes. Given FOLDERs instead of an archive,\n"
    "it makes the archive itself from every file and folder under them, named relative to them.\n"
    "Before anything is written every entry is tested: its data must inflate or copy to its\n"
    "declared size and CRC (an encrypted entry is decrypted with --password, else only its sizes\n"
    "are checked), and its name must be one the stub extracts as written: no NUL byte, no \"..\",\n"
    "no absolute or drive form, no device name such as CON or NUL.txt, no file name that\n"
    "differs from another only in case, and none that another entry needs as a folder.\n"
    "With --span it lays the self-extractor out on a set of disks instead; an ARCHIVE split by\n"
    "zip -s (with its .z01, .z02, ... beside it) is taken in whole and laid out again.\n"
    "\n"
    "The self-extractor reads its entries' names and its header strings as bytes in the ANSI\n"
    "code page of the Windows system it runs on, and Windows has one such code page for each\n"
    "system locale: so the names and texts, given here in UTF-8, are written in the one code\n"
    "page named by --codepage. A user whose system has another code page sees ASCII as it is,\n"
    "but other characters in place of the rest. A name or text that the code page cannot hold\n"
    "is refused, every one in a single error. The archive also keeps each name that is not\n"
    "ASCII in UTF-8, in a Unicode Path field that unzip, 7-Zip and bsdtar read, and records the\n"
    "code page for sfxtool info, extract and test.";

// A name that Windows keeps as it is, with an extension that the volumes' name replaces. It ends
// in .EXE: start-up opens disk 1's program again by its own name with .EXE put in place of its
// extension, and would find no other name.
void check_program_name(const std::string& name) {
  // The emptiness test must stay first, since back() may not be called on an empty string. The
  // refused characters are those Windows does not allow in a file name, and it drops a trailing
  // dot or space, so the file would get another name than the one asked for.
  const bool plain = !name.empty() && name.size() <= 64 &&
                     name.find_first_of("\\/:*?\"<>|") == std::string::npos && name.back() != '.' &&
                     name.back() != ' ';
  if (!plain) throw UsageError("--name takes a file name such as SETUP.EXE, not '" + name + "'");
  // More than four characters are required so that something stands before the extension: "A.EXE"
  // yields ".EXE", while ".EXE" alone yields an empty extension and is refused below.
  std::string extension = name.size() > 4 ? name.substr(name.size() - 4) : "";
  // Only this copy is lowered, so the name keeps the case it was given. The cast to unsigned char
  // is needed because std::tolower is undefined for negative values, which bytes above 127 can be
  // in a plain char.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".exe")
    throw UsageError(
        "--name takes a program name that ends in .EXE, by which the program finds "
        "itself on disk 1 again; not '" +
        name + "'");
}

// The password from whichever source gives it, checked as the stub takes passwords; one from the
// environment is announced, since no option of this command line asked for encryption.
void take_password(BuildRequest& r, bool from_folders) {
  // With no source giving a password, the request is left untouched and the build goes on without
  // one. An empty password is an error instead, so a variable or file that is accidentally empty
  // does not turn into an unencrypted package.
  const std::optional<ChosenPassword> password = chosen_password(r.passwords);
  if (!password) return;
  if (password->text.empty())
    throw UsageError("build needs a non-empty password, and " + password->source +
                     " gives an empty one");
  // A password of 254 passes and one of 255 is refused. The message names the source, since the
  // password may not have come from an option.
  if (password->text.size() > 254)
    throw UsageError(password->source +
                     " gives a password longer than the 254 characters the stub takes");
  if (password->from_environment)
    say_info(stderr,
             "sfxtool: note: ", from_folders ? "encrypting every file" : "testing the archive",
             " with the password from ", password->source, "\n");
  // Stored here for both kinds of input; run_build copies it into the settings afterwards, where
  // the check of a --zip archive finds it.
  r.from_folders.password = password->text;
}

// The files and folders under the folders, the build's own output left out (a second build into
// a folder it packs would take the first one's output in); name problems go to the build's one
// error.
std::vector<FolderItem> items_of_folders(BuildRequest& r, const std::vector<std::string>& folders) {
  // It needs to know whether the output is one file or a folder of disks, which is what the second
  // argument says. The scan's callback holds it by reference, so it must live until the scan has
  // ended.
  const OwnOutput own(r.output, !r.span.empty());
  std::vector<LeftOut> left_out;
  std::vector<FolderItem> items = scan_folders(
      folders,
      [&own](const std::string& name, const struct stat& item, const struct stat& folder) {
        return own.why_left_out(name, item, folder);
      },
      &left_out);
  // Reported before the test for an empty result, so that a user whose folders held nothing but
  // earlier output sees what was skipped before reading the error.
  for (const LeftOut& l : left_out)
    say_info(stderr, "sfxtool: note: left out '", escaped(l.path), "', ", l.why, "\n");
  if (items.empty() && !r.settings.allow_empty)
    throw ToolError(
        std::string(folders.size() == 1 ? "the folder holds" : "the folders hold") +
        " no file and no folder" + (left_out.empty() ? "" : " besides what was left out") +
        ": its self-extractor would unzip nothing (--allow-empty builds it all the same)");
  // The problems are recorded, not thrown, so that the later check of the names can report them
  // with its own. This is why the request is not const here, and why the scan must come before any
  // step that takes in names.
  r.settings.name_problems = check_extractable(items);
  return items;
}

// The progress line over the files' bytes, and -v's line for each entry.
WriteWatch watch_building(const std::vector<FolderItem>& items) {
  uint64_t bytes = 0, files = 0;
  for (const FolderItem& item : items) {
    bytes += item.size;
    // A folder adds nothing to the count of files; the callback for written entries below must
    // follow the same rule, or the line would not end at its total.
    files += item.folder ? 0 : 1;
  }
  progress_begin("building", bytes, files);
  WriteWatch watch;
  watch.piece_written = [](uint64_t plain) { progress_add(plain, 0); };
  // A folder's entry is known by the slash at the end of its name. It is left out of the count but
  // still listed, and the emptiness test keeps back() from being called on an empty name.
  watch.entry_written = [](const IntakeEntry& e) {
    if (e.name.empty() || e.name.back() != '/') progress_add(0, 1);
    list_added(e);
  };
  return watch;
}

// The self-extractor of the folders: every name is converted and checked before any file is
// read, then the files are deflated straight into the output.
BuiltSelfExtractor build_from_folders(BuildRequest& r, const Bytes& stub,
                                      const std::vector<std::string>& folders, OutputSink& out) {
  // The scan goes first because it also leaves the name problems in r.settings, which
  // take_in_names reads below.
  const std::vector<FolderItem> items = items_of_folders(r, folders);
  check_stub(stub, r.settings);
  IntakeArchive archive = folder_entries(items, r.from_folders);
  const Bytes header = take_in_names(archive, r.settings);
  // Begun only once the names are accepted, so a refused build shows no progress line.
  const WriteWatch watch = watch_building(items);
  // The callback supplies the archive's part of the output when the writer asks for it. It
  // captures locals by reference, which is sound only while this call runs.
  return write_self_extractor(out, stub, header, archive, r.settings,
                              [&](OutputSink& to, IntakeArchive& entries) {
                                write_folder_entries(to, entries, items, r.from_folders, watch);
                              });
}

// The self-extractor of an archive, checked whole before its entries are copied in; the
// archive is read from its file a piece at a time.
BuiltSelfExtractor build_from_zip(const BuildRequest& r, const Bytes& stub, const InputFile& zip,
                                  OutputSink& out) {
  // Comes before the archive is read, so that an unsuitable stub is reported without waiting for
  // every entry to be tested.
  check_stub(stub, r.settings);
  // The line counts the entries' data twice: once as it is checked, once as it is copied in.
  progress_begin("building", 2 * zip.length(), 0);
  FileView records(zip);
  CheckedContents contents = take_in_contents(records, r.settings);
  uint64_t data = 0;
  for (const IntakeEntry& e : contents.archive.entries) data += e.compressed_size;
  progress_begin("building", 2 * data, contents.archive.entries.size());
  progress_add(data, 0);
  // The copy uses its own view with a window of 1,048,576 bytes, suited to reading long runs of
  // data, where the first view served the records.
  FileView view = records.with_window(1 << 20);
  return write_self_extractor(out, stub, contents.header, contents.archive, r.settings,
                              [&view](OutputSink& to, IntakeArchive& archive) {
                                copy_entries(to, view, archive, [](const IntakeEntry& e) {
                                  progress_add(e.compressed_size, 1);
                                  list_added(e);
                                });
                              });
}

// A split archive's parts joined into a temporary file beside the output, or nothing.
std::optional<TemporaryPath> joined_if_split(const BuildRequest& r) {
  // An ordinary archive needs no joining and the callers then open r.zip itself. When there is a
  // joined file, they keep the returned object in a local variable until they have finished
  // reading it.
  if (!is_split_archive(r.zip)) return std::nullopt;
  return join_split_archive(r.zip, r.output);
}

// The set of the archive in `zip`: one from outside checked whole first, the tool's own, whose
// pieces were checked as they were made, taken in by its records and names.
int build_disks(const BuildRequest& r, const Bytes& stub, const InputFile& zip,
                DiskSetWriter& disks, bool own_archive) {
  FileView view(zip);
  // The short way is open only to an archive that build_set has just written from folders;
  // anything the user supplied goes through the full test of its data.
  const CheckedContents contents = own_archive ? take_in_records_and_names(view, r.settings)
                                               : take_in_contents(view, r.settings);
  const SpannedSet set = write_spanned_set(stub, zip, contents, r.settings, r.spanned, disks);
  // Disks are numbered from 1 in the folder names, so index 0 is reported as disk1. Each line
  // gives the disk's label, then every file on it with its size.
  for (size_t n = 0; n < set.disks.size(); ++n) {
    const Disk& disk = set.disks[n];
    std::string line = r.output + "/disk" + std::to_string(n + 1) + ": " + disk.label;
    for (const DiskFile& file : disk.files)
      line += ", " + file.name + " " + std::to_string(file.size) + " bytes";
    say_info(stdout, line, "\n");
  }
  say_info(stdout, r.output, ": ", set.entries, set.entries == 1 ? " entry" : " entries", " on ",
           set.disks.size(), set.disks.size() == 1 ? " disk" : " disks",
           r.images ? ", with floppy images" : "", ", for code page ", r.settings.code_page, "\n");
  return EXIT_DONE;
}

// The set is read from the archive's file: the --zip ARCHIVE, a split one joined beside the
// disks' folder, or the folders' archive written there first, into a temporary file that is
// never put in place. The folders are scanned before anything of the set is made, so that the
// scan never meets the set's own temporaries; the disks' folder is begun before the rest, which
// lies beside it.
int build_set(BuildRequest& r, const Bytes& stub, const std::vector<std::string>& folders) {
  check_stub(stub, r.settings);
  // run_build has already refused a request with neither input or with both, so no folders means
  // that r.zip is set.
  if (folders.empty()) {
    DiskSetWriter disks(r.output, r.images);
    const std::optional<TemporaryPath> joined = joined_if_split(r);
    // The InputFile is a temporary object, which lives until the whole call has returned, so the
    // reference passed to build_disks stays valid throughout.
    return build_disks(r, stub, InputFile(joined ? joined->path() : r.zip, "archive"), disks,
                       false);
  }
  const std::vector<FolderItem> items = items_of_folders(r, folders);
  DiskSetWriter disks(r.output, r.images);
  // The slashes are removed so that the temporary archive lies next to the folder and not within
  // it: "out//" becomes "out". A lone "/" is kept, since the name must not become empty.
  std::string beside = r.output;
  while (beside.size() > 1 && beside.back() == '/') beside.pop_back();
  OutputFile zip(beside);
  write_folder_zip(zip, items, r.from_folders, watch_building(items));
  // Ends the progress line before build_disks prints its report.
  progress_end();
  // The archive is read under its temporary name, as it is never committed. `zip` must therefore
  // stay alive until this call has returned.
  return build_disks(r, stub, InputFile(zip.temporary(), "archive"), disks, true);
}

// Every check of the options comes before the stub is loaded and before any output is begun, so a
// usage error leaves nothing behind. After that the request takes one of three ways: a set of
// disks, a file from an archive, or a file from folders.
int run_build(const Command& self, const std::vector<std::string>& args) {
  BuildRequest r;
  // The table refers to `r`, which is declared first and so is destroyed last.
  const std::vector<OptionDef> defs = build_options(r);
  const ParsedArguments parsed = parse_options(args, defs);
  // Answered ahead of the tests for required options, so that --help works with nothing else
  // given.
  if (parsed.help) {
    put_text(stdout, command_help(self, description, defs));
    return EXIT_DONE;
  }
  // Applied before the first step that may print a note, such as the one about a password from the
  // environment.
  take_verbosity(r.verbosity);
  const std::vector<std::string>& folders = parsed.positional;
  if (r.output.empty()) throw UsageError("no output file given (-o FILE)");
  // This test and the next leave exactly one kind of input, and everything below relies on it: an
  // empty folder list stands for --zip.
  if (r.zip.empty() && folders.empty())
    throw UsageError("no archive given (--zip ARCHIVE or FOLDER...)");
  if (!r.zip.empty() && !folders.empty())
    throw UsageError("give --zip ARCHIVE or FOLDERs, not both");
  if (!r.zip.empty() && r.level_given)
    throw UsageError("--level is for an archive made from FOLDERs");
  if (r.zip.empty() && r.name_encoding_given)
    throw UsageError("--name-encoding is for the names of a --zip ARCHIVE");
  if (r.yes_no && r.ok_cancel)
    throw UsageError("--prompt-yes-no and --prompt-ok-cancel exclude each other");
  if ((r.yes_no || r.ok_cancel) && r.settings.header.prompt.empty())
    throw UsageError(std::string(r.yes_no ? "--prompt-yes-no" : "--prompt-ok-cancel") +
                     " needs a --prompt");
  if (r.crc_from_sections && r.no_crc)
    throw UsageError("--crc-from-sections and --no-crc exclude each other");
  const bool signing = !r.signing.certificate.empty();
  // The two must be given together or not at all. A certificate alone compares true with false and
  // a key alone false with true, so either throws, and `signing` then tells which one is lacking.
  if (signing != !r.signing.key.empty())
    throw UsageError(signing ? "--sign needs the certificate's --key" : "--key is for --sign");
  if (r.name_given && !signing) throw UsageError("--sign-name is for --sign");
  if (r.yes_no) r.settings.options |= OPT_PROMPT_CHOICE;
  // OK and Cancel need both bits, the one that asks for a choice and the one that selects this
  // pair of buttons. Yes and No are the choice without the second bit.
  if (r.ok_cancel) r.settings.options |= OPT_PROMPT_CHOICE | OPT_PROMPT_OK_CANCEL;
  // The order of the cases decides: --no-crc wins even when signing, which otherwise forces the
  // CRC to start at the section table because a signature alters the headers before it.
  r.settings.crc = r.no_crc                         ? StubCrc::none
                   : r.crc_from_sections || signing ? StubCrc::from_sections
                                                    : StubCrc::whole_stub;

  take_password(r, !folders.empty());
  // Must follow take_password, which fills only the folder settings.
  r.settings.password = r.from_folders.password;
  // Refused rather than ignored, so that a forgotten --span does not quietly produce a single
  // file.
  if (r.span.empty() && (r.spanned.exe_volumes || r.images || r.program_name_given))
    throw UsageError("--exe-volumes, --images and --name are for a set of disks (--span SIZE)");
  if (!r.span.empty()) {
    // With .EXE volumes the program file is the first volume and is read to its end, where a
    // signature's certificate table would go.
    if (signing) throw UsageError("--sign is for a single self-extractor, not a set of disks");
    r.spanned.disk_size = parse_disk_size(r.span);
    // Runs on the default name too, so whatever name is used has passed the check.
    check_program_name(r.spanned.program_name);
    if (r.images && r.spanned.disk_size > FLOPPY_SIZE)
      throw UsageError("--images makes 1.44 MB floppy images, which hold at most " +
                       std::to_string(FLOPPY_SIZE) + " bytes (--span floppy)");
    check_disk_output(r.output, r.images);
  }

  const Bytes stub = stub_to_start_from(r.stub);
  // Leaves here for good: the signing and the commit below concern the single file only.
  if (!r.span.empty()) return build_set(r, stub, folders);
  // Declared before `zip` so that it is destroyed after it, and the joined file outlives the
  // reader that has it open.
  const std::optional<TemporaryPath> joined =
      folders.empty() ? joined_if_split(r) : std::optional<TemporaryPath>();
  std::optional<InputFile> zip;
  // Filled under the same condition that selects build_from_zip below, the one place where `zip`
  // is dereferenced. Opening it before the output means that an unreadable archive is noticed
  // before any output is begun.
  if (folders.empty()) zip.emplace(joined ? joined->path() : r.zip, "archive");
  OutputFile out(r.output);
  const BuiltSelfExtractor built = folders.empty() ? build_from_zip(r, stub, *zip, out)
                                                   : build_from_folders(r, stub, folders, out);
  progress_end();
  // Signing must come between the writing and the commit: the signature covers the finished
  // contents, and if it fails, the exception leaves an existing file under the output's name as it
  // was.
  if (signing) sign_output(out, r.signing);
  out.commit(true);
  if (built.dropped_prefix != 0)
    say_info(stderr, "sfxtool: note: left out the ", built.dropped_prefix,
             " bytes in front of the archive's first entry\n");
  say_info(stdout, r.output, ": ", built.entries, built.entries == 1 ? " entry, " : " entries, ",
           out.size(), " bytes", signing ? ", signed" : "", ", for code page ",
           r.settings.code_page, "\n");
  return EXIT_DONE;
}

}  // namespace

Command build_command() {
  Command c;
  c.name = "build";
  c.arguments = "-o OUTPUT (--zip ARCHIVE | FOLDER...) [--span SIZE] [options]";
  c.summary = "make a self-extractor from a ZIP archive or from folders";
  // The lambda holds a copy of the command, because `c` itself is gone after the return. The copy
  // is taken before `run` is assigned, so it carries the name, arguments and summary for the help
  // text but an empty `run`; those three must be set above this line.
  c.run = [c](const std::vector<std::string>& args) { return run_build(c, args); };
  return c;
}
