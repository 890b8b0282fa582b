// settingsctl: the settings record on an engineer's desk, through the same version table and engine as the
// process.
//
//   settingsctl factory [--layout 0xV] [--syslog SERVER,PROTOCOL,LEVEL] OUT
//                                                  the record built from defaults and walked up to V
//                                                  (default: the current version), raw bytes into OUT;
//                                                  --syslog (current version only) writes the remote
//                                                  syslog section: server, protocol, level 0..255
//   settingsctl migrate --from 0xV1 --to 0xV2 IN OUT
//                                                  every record of IN (raw bytes of version V1, one record or
//                                                  several back to back) walked to V2, as the engine does
//   settingsctl show FILE --layout 0xV             size check; for the current layout also the syslog section
//                                                  and the region map
//   settingsctl load DIR [--out FILE]              LoadAndMigrate on the storage folder DIR, as the process
//                                                  does (read-only: nothing is stored); prints the engine's
//                                                  messages and the result, and optionally writes the record
//                                                  to FILE
//   settingsctl put DIR [--raw] --layout 0xV FILE  stores FILE, one record of version V (any version of the
//                                                  table, of its size), into the storage folder DIR as the
//                                                  process stores its settings; --raw stores FILE's bytes
//                                                  as they are under any version and length (fault tests)
//   settingsctl versions                           the version table: each row's version, record size and
//                                                  whether its upgrade and downgrade converters exist
//
// Exit status: 0 done, 1 the migration or a file operation failed, 2 bad usage, unknown version, wrong size.
// kHelp below is the reference given by --help.

#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "platform/file_storage.h"
#include "settings/data_migrations.h"
#include "settings/migration_table.h"
#include "settings/settings_record.h"
#include "settings/settings_storage.h"
#include "tools/common/command_line.h"
#include "util/byte_codec.h"
#include "util/text_copy.h"

namespace {

using Bytes = std::vector<uint8_t>;
using settings::DataMigrations;
using settings::MigrationEntry;
using settings::MigrationResult;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr char kHelp[] =
    "Usage: settingsctl factory [--layout 0xV] [--syslog SERVER,PROTOCOL,LEVEL] OUT\n"
    "  or:  settingsctl migrate --from 0xV1 --to 0xV2 IN OUT\n"
    "  or:  settingsctl show --layout 0xV FILE\n"
    "  or:  settingsctl load [--out FILE] DIR\n"
    "  or:  settingsctl put [--raw] --layout 0xV DIR FILE\n"
    "  or:  settingsctl versions\n"
    "Settings records through the process's own version table and migration engine.\n"
    "\n"
    "  factory OUT        the record built from defaults and walked up to --layout, raw bytes into OUT\n"
    "  migrate IN OUT     every record of IN (one or several back to back) walked from --from to --to\n"
    "  show FILE          size check; for the current layout also the syslog section and the region map\n"
    "  load DIR           load the storage folder DIR as the process does (read-only), print the result\n"
    "  put DIR FILE       store FILE, one record of --layout, into the storage folder DIR; with --raw,\n"
    "                     FILE's bytes as they are under any version and length (for staging faults)\n"
    "  versions           the version table: version, record size, converters\n"
    "\n"
    "Options (versions are hexadecimal, for example 0x10250506):\n"
    "      --layout 0xV    factory: the layout to build (default: the current 0x10250506);\n"
    "                      show, put: the layout of the file (required)\n"
    "      --syslog SERVER,PROTOCOL,LEVEL\n"
    "                      factory, current layout only: the remote syslog section (default: the defaults)\n"
    "      --from 0xV1     migrate: the layout of IN (required)\n"
    "      --to 0xV2       migrate: the layout to write (required)\n"
    "      --out FILE      load: also write the loaded record to FILE (default: none)\n"
    "      --raw           put: store the bytes as they are (default: one record of a known version)\n"
    "  -h, --help          print this help and exit\n"
    "      --version       print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  the migration or a file operation failed\n"
    "  2  wrong usage, an unknown version, a file of the wrong size\n";

const tools::CommandLine kCli("settingsctl", kHelp);

int Usage(const std::string& message) {
  return kCli.UsageError(message);
}

const settings::MigrationTable& Table() {
  return settings::SettingsMigrationTable();
}

// A layout row of the table (never the initial row), or null.
const MigrationEntry* FindLayout(uint32_t version) {
  if (version == 0)
    return nullptr;
  for (size_t i = 0; i < Table().count; ++i) {
    if (Table().rows[i].version == version)
      return &Table().rows[i];
  }
  return nullptr;
}

bool ParseVersion(const std::string& text, uint32_t& version) {
  if (text.empty())
    return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 16);
  if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '-' || v > 0xFFFFFFFFull)
    return false;
  version = static_cast<uint32_t>(v);
  return true;
}

// Parses a version option into a known layout; reports and returns null otherwise.
const MigrationEntry* LayoutArgument(const std::string& text) {
  uint32_t version = 0;
  if (!ParseVersion(text, version)) {
    std::fprintf(stderr, "settingsctl: '%s' is not a version (hexadecimal, for example 0x10250506)\n",
                 text.c_str());
    return nullptr;
  }
  const MigrationEntry* row = FindLayout(version);
  if (row == nullptr) {
    std::fprintf(stderr, "settingsctl: unknown version 0x%08X: not a layout of the version table\n", version);
  }
  return row;
}

bool ReadFile(const std::string& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "settingsctl: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) {
    std::fprintf(stderr, "settingsctl: cannot read %s\n", path.c_str());
    return false;
  }
  return true;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "settingsctl: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// Checks that `size` bytes are a whole, nonzero number of records of `row`.
bool WholeRecords(const std::string& path, size_t size, const MigrationEntry& row) {
  if (size != 0 && size % row.recordSize == 0)
    return true;
  std::fprintf(stderr,
               "settingsctl: %s: wrong size: %zu bytes is not a whole number of version 0x%08X records "
               "(%u bytes each)\n",
               path.c_str(), size, row.version, row.recordSize);
  return false;
}

size_t RowIndex(const MigrationEntry* row) {
  return static_cast<size_t>(row - Table().rows);
}

// The engine fails without a message when a converter on the way is missing; say which one.
bool ConvertersPresent(size_t from, size_t to) {
  for (size_t r = from + 1; r <= to; ++r) {
    if (Table().rows[r].upgrade == nullptr) {
      std::fprintf(stderr, "settingsctl: row %zu (0x%08X) has no upgrade converter\n", r,
                   Table().rows[r].version);
      return false;
    }
  }
  for (size_t r = from; r > to; --r) {
    if (Table().rows[r].downgrade == nullptr) {
      std::fprintf(stderr, "settingsctl: row %zu (0x%08X) has no downgrade converter\n", r,
                   Table().rows[r].version);
      return false;
    }
  }
  return true;
}

struct Collected {
  uint32_t size;
  Bytes bytes;
  static int Take(void* context, const uint8_t* record) {
    Collected* self = static_cast<Collected*>(context);
    self->bytes.insert(self->bytes.end(), record, record + self->size);
    return 1;
  }
};

// The words after the command word, with its options taken out (getopt_long: `--name VALUE` or
// `--name=VALUE`); `done` holds the exit status when the command line ends the run (help, usage error).
struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;
  std::optional<int> done;

  Args(int argc, char** argv, std::initializer_list<const char*> known) {
    std::vector<tools::CommandLine::Option> table;
    for (const char* k : known)
      table.push_back({k + 2, true, tools::CommandLine::kLongOnly + static_cast<int>(table.size())});
    auto take = [&](int id, const char* value, std::string&) {
      options.emplace_back(known.begin()[id - tools::CommandLine::kLongOnly], value);
      return true;
    };
    std::vector<char*> words;
    done = kCli.Parse(argc - 1, argv + 1, table, take, words);
    positional.assign(words.begin(), words.end());
  }
  const std::string* Option(const char* name) const {
    const std::string* found = nullptr;
    for (const auto& [k, v] : options) {
      if (k == name)
        found = &v;
    }
    return found;
  }
};

struct SyslogValues {
  std::string server;
  std::string protocol;
  uint8_t level = 0;
};

// SERVER,PROTOCOL,LEVEL; the server is everything before the last two commas. Each text must fit its field
// with its terminating NUL; the level is a byte (values above 7 are kept: they make a record to test with).
// False with `error` set on a malformed text.
bool ParseSyslogValues(const std::string& text, SyslogValues& out, std::string& error) {
  namespace sec = settings::record::syslog_section;
  const size_t last = text.rfind(',');
  const size_t middle =
      last == std::string::npos || last == 0 ? std::string::npos : text.rfind(',', last - 1);
  if (middle == std::string::npos) {
    error = "--syslog wants SERVER,PROTOCOL,LEVEL, not '" + text + "'";
    return false;
  }
  out.server = text.substr(0, middle);
  out.protocol = text.substr(middle + 1, last - middle - 1);
  const std::string level = text.substr(last + 1);
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(level.c_str(), &end, 10);
  if (level.empty() || level[0] < '0' || level[0] > '9' || *end != '\0' || errno != 0 || v > 255) {
    error = "--syslog: the level '" + level + "' is not a number from 0 to 255";
    return false;
  }
  out.level = static_cast<uint8_t>(v);
  if (out.server.size() >= sec::kServerSize || out.protocol.size() >= sec::kProtocolSize) {
    error = "--syslog: the server has at most " + std::to_string(sec::kServerSize - 1) +
            " characters, the protocol at most " + std::to_string(sec::kProtocolSize - 1);
    return false;
  }
  return true;
}

void WriteSyslogSection(std::span<uint8_t> record, const SyslogValues& values) {
  namespace rec = settings::record;
  namespace sec = settings::record::syslog_section;
  util::WriteField(record.subspan(rec::kSyslogServer, sec::kServerSize), values.server.c_str());
  util::WriteField(record.subspan(rec::kSyslogProtocol, sec::kProtocolSize), values.protocol.c_str());
  util::WriteU8(record, rec::kSyslogLevel, values.level);
}

int Factory(int argc, char** argv) {
  Args args(argc, argv, {"--layout", "--syslog"});
  if (args.done)
    return *args.done;
  if (args.positional.size() != 1)
    return Usage("factory takes one output file");
  const MigrationEntry* row = FindLayout(settings::kCurrentSettingsVersion);
  if (const std::string* v = args.Option("--layout"))
    row = LayoutArgument(*v);
  if (row == nullptr)
    return kUsage;
  SyslogValues syslog_values;
  const std::string* syslog_option = args.Option("--syslog");
  if (syslog_option != nullptr) {
    if (row->version != settings::kCurrentSettingsVersion) {
      char current[16];
      std::snprintf(current, sizeof current, "0x%08X", settings::kCurrentSettingsVersion);
      return Usage(std::string("--syslog is known for the current version ") + current + " only");
    }
    std::string error;
    if (!ParseSyslogValues(*syslog_option, syslog_values, error))
      return Usage(error);
  }

  if (!ConvertersPresent(0, RowIndex(row)))
    return kFailed;
  Collected out{row->recordSize, {}};
  if (DataMigrations::Migrate(0, row->version, Table(), nullptr, 0, &out, Collected::Take) !=
      MigrationResult::Migrated) {
    std::fprintf(stderr, "settingsctl: building the version 0x%08X record from defaults failed\n",
                 row->version);
    return kFailed;
  }
  if (syslog_option != nullptr)
    WriteSyslogSection(out.bytes, syslog_values);
  if (!WriteFile(args.positional[0], out.bytes))
    return kFailed;
  std::printf("%s: factory record of version 0x%08X, %zu bytes\n", args.positional[0].c_str(), row->version,
              out.bytes.size());
  return kOk;
}

int Migrate(int argc, char** argv) {
  Args args(argc, argv, {"--from", "--to"});
  if (args.done)
    return *args.done;
  if (args.positional.size() != 2 || !args.Option("--from") || !args.Option("--to"))
    return Usage("migrate needs --from, --to, IN and OUT");
  const MigrationEntry* from = LayoutArgument(*args.Option("--from"));
  if (from == nullptr)
    return kUsage;
  const MigrationEntry* to = LayoutArgument(*args.Option("--to"));
  if (to == nullptr)
    return kUsage;
  const std::string& in_path = args.positional[0];
  const std::string& out_path = args.positional[1];

  Bytes in;
  if (!ReadFile(in_path, in))
    return kFailed;
  if (!WholeRecords(in_path, in.size(), *from))
    return kUsage;
  if (in.size() > 0xFFFFFFFFu) {
    std::fprintf(stderr, "settingsctl: %s: too large\n", in_path.c_str());
    return kUsage;
  }
  const size_t records = in.size() / from->recordSize;

  if (!ConvertersPresent(RowIndex(from), RowIndex(to)))
    return kFailed;
  Collected out{to->recordSize, {}};
  MigrationResult r = DataMigrations::Migrate(from->version, to->version, Table(), in.data(),
                                              static_cast<uint32_t>(in.size()), &out, Collected::Take);
  if (r == MigrationResult::Unchanged) {
    out.bytes = in;
  } else if (r != MigrationResult::Migrated) {
    std::fprintf(stderr, "settingsctl: migrating from 0x%08X to 0x%08X failed\n", from->version, to->version);
    return kFailed;
  }
  if (!WriteFile(out_path, out.bytes))
    return kFailed;
  std::printf("%s: %zu record(s) of version 0x%08X %s version 0x%08X, %zu bytes\n", out_path.c_str(), records,
              from->version, r == MigrationResult::Unchanged ? "copied unchanged as" : "migrated to",
              to->version, out.bytes.size());
  return kOk;
}

void ShowCurrentLayout(std::span<const uint8_t> record) {
  namespace rec = settings::record;
  namespace sec = settings::record::syslog_section;
  const auto section = record.subspan(rec::kSyslogSectionOffset, sec::kSize);
  std::printf("syslog section at 0x%04X:\n", rec::kSyslogSectionOffset);
  std::printf("  server   \"%s\"\n",
              util::ReadField(section.subspan(sec::kServer, sec::kServerSize)).c_str());
  std::printf("  protocol \"%s\"\n",
              util::ReadField(section.subspan(sec::kProtocol, sec::kProtocolSize)).c_str());
  std::printf("  level    %u\n", util::ReadU8(section, sec::kLevel));
  std::printf("regions:\n");
  for (const rec::Region& region : rec::kRegions) {
    std::printf("  0x%04X..0x%04X %5u  %s\n", region.offset, region.offset + region.size - 1, region.size,
                region.name);
  }
}

int Show(int argc, char** argv) {
  Args args(argc, argv, {"--layout"});
  if (args.done)
    return *args.done;
  if (args.positional.size() != 1 || !args.Option("--layout"))
    return Usage("show needs --layout and one file");
  const MigrationEntry* row = LayoutArgument(*args.Option("--layout"));
  if (row == nullptr)
    return kUsage;
  const std::string& path = args.positional[0];
  Bytes file;
  if (!ReadFile(path, file))
    return kFailed;
  if (!WholeRecords(path, file.size(), *row))
    return kUsage;
  const size_t records = file.size() / row->recordSize;
  std::printf("%s: %zu bytes, %zu record(s) of version 0x%08X (%u bytes each)\n", path.c_str(), file.size(),
              records, row->version, row->recordSize);
  if (row->version != settings::kCurrentSettingsVersion) {
    std::printf("field details are known for the current version 0x%08X only\n",
                settings::kCurrentSettingsVersion);
    return kOk;
  }
  for (size_t i = 0; i < records; ++i) {
    if (records > 1)
      std::printf("record %zu:\n", i);
    ShowCurrentLayout(std::span<const uint8_t>(file).subspan(i * row->recordSize, row->recordSize));
  }
  return kOk;
}

const char* ResultName(MigrationResult r) {
  switch (r) {
    case MigrationResult::Migrated:
      return "Migrated";
    case MigrationResult::Unchanged:
      return "Unchanged";
    case MigrationResult::Failed:
      break;
  }
  return "Failed";
}

int Load(int argc, char** argv) {
  Args args(argc, argv, {"--out"});
  if (args.done)
    return *args.done;
  if (args.positional.size() != 1)
    return Usage("load takes one storage folder");
  const std::string& dir = args.positional[0];
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "settingsctl: %s is not a folder\n", dir.c_str());
    return kUsage;
  }
  platform::SetFileStorageFolder(dir);

  platform::StorageInfo info{};
  (void)platform::GetFileStorageInfo(settings::SettingsStorage::kStorageName, &info, 0);
  if (info.present) {
    std::printf("stored '%s': version 0x%08X, %u bytes\n", settings::SettingsStorage::kStorageName,
                info.version, info.size);
  } else {
    std::printf("stored '%s': none\n", settings::SettingsStorage::kStorageName);
  }
  std::fflush(stdout);

  Bytes record(settings::SettingsStorage::kRecordSize, 0);
  const MigrationResult r = DataMigrations::LoadAndMigrate(
      settings::SettingsStorage::kStorageName, settings::SettingsStorage::kVersion, Table(), record.data(),
      settings::SettingsStorage::kRecordSize);
  std::printf("result: %s (%d)\n", ResultName(r), static_cast<int>(r));
  if (const std::string* out = args.Option("--out")) {
    if (!WriteFile(*out, record))
      return kFailed;
    std::printf("%s: record of version 0x%08X, %zu bytes\n", out->c_str(),
                settings::SettingsStorage::kVersion, record.size());
  }
  return r == MigrationResult::Failed ? kFailed : kOk;
}

// put DIR --layout 0xV FILE: FILE must be one record of a known version V, of that version's size.
// put DIR --raw --layout 0xV FILE: FILE's bytes as they are, under any version and length, for staging
// faults (several records, a wrong size, a version the table does not know).
int Put(int argc, char** argv) {
  std::vector<char*> rest;
  bool raw = false;
  for (int i = 0; i < argc; ++i) {
    if (i >= 1 && std::strcmp(argv[i], "--raw") == 0)
      raw = true;
    else
      rest.push_back(argv[i]);
  }
  Args args(static_cast<int>(rest.size()), rest.data(), {"--layout"});
  if (args.done)
    return *args.done;
  if (args.positional.size() != 2 || !args.Option("--layout"))
    return Usage("put needs --layout, a storage folder and a file");
  uint32_t version = 0;
  if (raw) {
    if (!ParseVersion(*args.Option("--layout"), version)) {
      std::fprintf(stderr, "settingsctl: '%s' is not a version (hexadecimal, for example 0x10250506)\n",
                   args.Option("--layout")->c_str());
      return kUsage;
    }
  } else {
    const MigrationEntry* row = LayoutArgument(*args.Option("--layout"));
    if (row == nullptr)
      return kUsage;
    version = row->version;
  }
  const std::string& dir = args.positional[0];
  const std::string& path = args.positional[1];
  Bytes file;
  if (!ReadFile(path, file))
    return kFailed;
  if (!raw && file.size() != FindLayout(version)->recordSize) {
    std::fprintf(stderr, "settingsctl: %s: wrong size: %zu bytes, a version 0x%08X record has %u\n",
                 path.c_str(), file.size(), version, FindLayout(version)->recordSize);
    return kUsage;
  }
  if (file.size() > UINT32_MAX) {
    std::fprintf(stderr, "settingsctl: %s: too large\n", path.c_str());
    return kUsage;
  }
  const auto size = static_cast<uint32_t>(file.size());
  platform::SetFileStorageFolder(dir);
  if (platform::StoreToFileStorage(version, settings::SettingsStorage::kStorageName, file.data(), size, 0) ==
      0) {
    std::fprintf(stderr, "settingsctl: storing into %s failed\n", dir.c_str());
    return kFailed;
  }
  std::printf("%s/%s: version 0x%08X, %u bytes\n", dir.c_str(), settings::SettingsStorage::kStorageName,
              version, size);
  return kOk;
}

int Versions() {
  std::printf("row  version     size         upgrade  downgrade\n");
  for (size_t i = 0; i < Table().count; ++i) {
    const MigrationEntry& row = Table().rows[i];
    if (row.version == 0) {
      std::printf("%3zu  0x%08X  initial row\n", i, row.version);
      continue;
    }
    std::printf("%3zu  0x%08X  0x%04X %5u  %-7s  %s\n", i, row.version, row.recordSize, row.recordSize,
                row.upgrade ? "yes" : "missing", row.downgrade ? "yes" : (i == 1 ? "none" : "missing"));
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> words;
  if (auto done = kCli.ParseCommandWord(argc, argv, words, "no command given"))
    return *done;
  // The commands see the command word as argv[1], as before the options were parsed.
  words.insert(words.begin(), argv[0]);
  argc = static_cast<int>(words.size());
  argv = words.data();
  const std::string command = argv[1];
  // The engine's messages, as the process logs them, on standard error.
  openlog("settingsctl", LOG_PERROR, LOG_USER);
  if (command == "factory")
    return Factory(argc, argv);
  if (command == "migrate")
    return Migrate(argc, argv);
  if (command == "show")
    return Show(argc, argv);
  if (command == "load")
    return Load(argc, argv);
  if (command == "put")
    return Put(argc, argv);
  if (command == "versions") {
    Args args(argc, argv, {});
    if (args.done)
      return *args.done;
    return args.positional.empty() ? Versions() : Usage("versions takes no words");
  }
  return Usage("unknown command '" + command + "'");
}
