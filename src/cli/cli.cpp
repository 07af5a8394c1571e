#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "addresses/address_list.h"
#include "addresses/csv_import.h"
#include "app/module1.h"
#include "app/store_path.h"
#include "check/check.h"
#include "check/trash_list.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/prompter.h"
#include "common/text.h"
#include "harvest/harvest.h"
#include "mailbox/mailbox.h"
#include "mailbox/mime_words.h"
#include "store/schema.h"

namespace noctaris {

namespace {

// Collects the system's messages; the command prints them to stdout when it succeeded and to
// stderr when it was refused. Questions are asked only on a terminal (or answered by --yes).
class CliPrompter : public Prompter {
 public:
  CliPrompter(CliIo& io, std::optional<bool> presetAnswer = std::nullopt)
      : io_(io), presetAnswer_(presetAnswer) {}

  void inform(std::string_view text) override { messages_.emplace_back(text); }

  bool askYesNo(std::string_view text) override {
    if (presetAnswer_) return *presetAnswer_;
    if (!io_.inIsTerminal) return false;
    io_.err << terminalText(text, LineFeeds::Keep) << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(io_.in, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "はい";
  }

  int finish(int status) {
    std::ostream& to = status == kExitDone ? io_.out : io_.err;
    for (const std::string& message : messages_) {
      to << terminalText(message, LineFeeds::Keep) << '\n';
    }
    messages_.clear();
    return status;
  }

 private:
  CliIo& io_;
  std::optional<bool> presetAnswer_;
  std::vector<std::string> messages_;
};

std::string absoluteFolder(const std::string& folder) {
  return withSeparator(std::filesystem::absolute(folder).lexically_normal().string());
}

// Moved or restored mails, one line each: title, From text and entry line. The output is
// written in pieces of about kPiece bytes, and a text of megabytes is turned into terminal text
// piece by piece, so that it is never held twice.
class MailPrinter {
 public:
  // decodeFrom: From texts with their encoded words decoded.
  MailPrinter(std::ostream& out, bool decodeFrom) : out_(out), decodeFrom_(decodeFrom) {}
  ~MailPrinter() { flush(); }
  MailPrinter(const MailPrinter&) = delete;
  MailPrinter& operator=(const MailPrinter&) = delete;

  void mail(const AnsiText& title, const AnsiText& fromText, const AnsiText& entryLine) {
    text(title);
    buffer_ += '\t';
    if (decodeFrom_) {
      appendTerminalText(buffer_, decodeMimeWords(fromText.utf8()));
    } else {
      text(fromText);
    }
    buffer_ += '\t';
    text(entryLine);
    buffer_ += '\n';
    if (buffer_.size() >= kPiece) flush();
  }

  void flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;

  void text(const AnsiText& text) {
    if (text.bytes().size() <= kPiece) {
      piece_.clear();
      text.appendUtf8(piece_);
      appendTerminalText(buffer_, piece_);
      return;
    }
    std::string piece;
    auto put = [&] {
      appendTerminalText(buffer_, piece);
      piece.clear();
      flush();
    };
    text.visitChars([&](char32_t c, std::size_t, std::size_t) {
      appendUtf8(piece, c);
      if (piece.size() >= kPiece) put();
    });
    put();
  }

  std::ostream& out_;
  bool decodeFrom_;
  std::string buffer_;
  std::string piece_;  // one text as UTF-8
};

// Everything a command needs: the options as parsed and the opened store.
struct Options {
  std::optional<std::string> store;
  std::optional<std::string> mailbox;
  std::vector<std::string> names;
  std::string address;
  std::string name;
  std::string key;
  std::string file;
  std::optional<ListEncoding> encoding;
  bool yes = false;
  bool decode = false;  // From texts with their encoded words decoded
  bool dryRun = false;  // the check decides and lists, and changes nothing
  std::optional<std::string> folder;
  std::optional<std::string> timer;
};

class Commands {
 public:
  Commands(CliIo& io, const Options& options) : io_(io), o_(options) {}

  // Opens the store and reads the settings; false (with the reason on stderr) when unusable.
  bool open(StoreAccess access) {
    try {
      m_.db =
          Store::open(resolveStorePath(o_.store ? std::optional<std::filesystem::path>(*o_.store)
                                                : std::nullopt),
                      access);
      readSettings(m_);
    } catch (const Error& e) {
      io_.err << terminalText(e.what(), LineFeeds::Keep) << '\n';
      return false;
    }
    if (o_.mailbox) {
      m_.mailpath = absoluteFolder(*o_.mailbox);
      m_.inboxpath = inboxPathOf(m_.mailpath);
    }
    return true;
  }

  int check() {
    CliPrompter prompter(io_);
    CheckSession session;
    CheckResult result =
        o_.dryRun ? mailchkDryRun(m_, session, prompter) : mailchk(m_, session, prompter);
    // Mails that have moved are listed even when the counter file failed afterwards.
    printRows(session.junkList.rows(), 0);
    if (result.completed) io_.out << result.moved << msg::kCountSuffix << '\n';
    if (o_.dryRun && m_.db->missing()) {
      io_.out << terminalText(msg::dryRunWithoutStore(m_.db->path().string())) << '\n';
    }
    if (o_.dryRun) io_.out << msg::kDryRunNote << '\n';
    return prompter.finish(result.completed ? kExitDone : kExitRefused);
  }

  int restore() {
    CliPrompter prompter(io_);
    NamedRestore result = restoreByName(m_, o_.names, prompter);
    printRows(result.restored, 0);
    return prompter.finish(result.complete ? kExitDone : kExitRefused);
  }

  int trash() {
    forEachTrashRow(m_, [&](JunkRow&& row) {
      io_.out << terminalText(row.entryLine.mid(1, 8).utf8()) << '\t'
              << terminalText(row.title.utf8()) << '\t' << fromShown(row.fromText) << '\n';
    });
    return kExitDone;
  }

  int harvest() {
    CliPrompter prompter(io_);
    HarvestProgress progress;
    float max = 0;
    if (io_.errIsTerminal) {
      progress.setRange = [&](float, float top) { max = top; };
      progress.setValue = [&](float value) {
        int done = static_cast<int>(value) + 1;
        int width = 40;
        int filled = max > 0 ? static_cast<int>(width * done / max) : width;
        io_.err << '\r' << std::string(filled, '#') << std::string(width - filled, '-') << ' '
                << done << '/' << static_cast<long long>(max) << std::flush;
      };
    }
    HarvestResult result = Harvest().addrext(*m_.db, " " + m_.mailpath, prompter, progress);
    if (io_.errIsTerminal && max > 0) io_.err << '\n';
    if (result.outcome != HarvestOutcome::kDone) return prompter.finish(kExitRefused);
    io_.out << msg::harvestSummary(result.filesRead, result.passedOver()) << '\n';
    return prompter.finish(kExitDone);
  }

  int add() {
    CliPrompter prompter(io_);
    bool added = addAddress(*m_.db, prompter, o_.address, o_.name) == WindowAfter::Close;
    return prompter.finish(added ? kExitDone : kExitRefused);
  }

  int search() {
    CliPrompter prompter(io_);
    auto found = searchAddresses(*m_.db, prompter, o_.key);
    if (!found) return prompter.finish(kExitRefused);
    for (const std::string& address : *found) io_.out << terminalText(address) << '\n';
    return prompter.finish(kExitDone);
  }

  int remove() {
    CliPrompter prompter(io_);
    bool deleted = deleteAddress(*m_.db, prompter, o_.address) == DeleteOutcome::Deleted;
    return prompter.finish(deleted ? kExitDone : kExitRefused);
  }

  int removeAll() {
    CliPrompter prompter(io_, o_.yes ? std::optional<bool>(true) : std::nullopt);
    if (deleteAllAddresses(*m_.db, prompter).deleted) return prompter.finish(kExitDone);
    // Without a terminal nobody was asked: say how to delete all the same.
    if (!io_.inIsTerminal && !o_.yes) prompter.inform(msg::kDeleteAllNotDone);
    return prompter.finish(kExitRefused);
  }

  int exportCsv() {
    CliPrompter prompter(io_);
    csvout(*m_.db, prompter, o_.file);
    return prompter.finish(kExitDone);
  }

  int importCsv() {
    CliPrompter prompter(io_);
    importAddresses(*m_.db, prompter, o_.file, o_.encoding);
    return prompter.finish(kExitDone);
  }

  // A pattern's line has a third field that says so.
  int list() {
    std::string lines;
    forEachRegisteredAddress(*m_.db, [&](auto name, std::string_view address, bool pattern) {
      appendTerminalText(lines, name.value_or(""));
      lines += '\t';
      appendTerminalText(lines, address);
      if (pattern) (lines += '\t') += msg::kPatternMark;
      lines += '\n';
      if (lines.size() >= 64 * 1024) {
        io_.out << lines;
        lines.clear();
      }
    });
    io_.out << lines;
    return kExitDone;
  }

  int settings() {
    if (o_.folder) saveSetting(*m_.db, schema::kFolderKey, absoluteFolder(*o_.folder));
    if (o_.timer) saveSetting(*m_.db, schema::kTimerKey, *o_.timer);
    for (std::string_view key : {schema::kFolderKey, schema::kTimerKey}) {
      const auto value = readSetting(*m_.db, key);
      io_.out << key << ": " << terminalText(value.value_or(std::string(msg::kMissingSetting)))
              << '\n';
    }
    return kExitDone;
  }

  int watch() {
    CliPrompter prompter(io_);
    if (m_.interval <= 0) {
      prompter.inform(msg::kTimerOff);
      return prompter.finish(kExitRefused);
    }
    CheckSession session;
    startClock(m_, dayClockNow(), std::chrono::steady_clock::now());
    while (!io_.stopRequested()) {
      std::size_t before = session.junkList.count();
      std::optional<CheckResult> result =
          autochk(m_, session, false,
                  secondsSinceStartMidnight(m_, std::chrono::steady_clock::now()), prompter);
      printRows(session.junkList.rows(), before);
      if (result && result->completed) io_.out << result->moved << msg::kCountSuffix << '\n';
      io_.out << std::flush;
      prompter.finish(kExitRefused);
      for (int i = 0; i < 10 && !io_.stopRequested(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return kExitDone;
  }

 private:
  // A From text as printed: as read, or with its encoded words decoded.
  std::string fromShown(const AnsiText& fromText) const {
    return terminalText(o_.decode ? decodeMimeWords(fromText.utf8()) : fromText.utf8());
  }

  // Moved or restored mails from index from on, one line each: title, From text, entry line.
  void printRows(const std::vector<JunkRow>& rows, std::size_t from) {
    MailPrinter printer(io_.out, o_.decode);
    for (std::size_t i = from; i < rows.size(); ++i) {
      printer.mail(rows[i].title, rows[i].fromText, rows[i].entryLine);
    }
  }

  CliIo& io_;
  const Options& o_;
  Module1 m_;
};

// The timer setting as the settings window offers it: なし or 1 to 30 minutes.
std::string timerChoice(const std::string& text) {
  if (text == "なし") return {};
  for (int minutes = 1; minutes <= 30; ++minutes) {
    if (text == std::to_string(minutes)) return {};
  }
  return msg::timerChoice(text);
}

std::string existingFolder(const std::string& path) {
  std::error_code ec;
  auto type = std::filesystem::status(path, ec).type();
  if (type == std::filesystem::file_type::directory) return {};
  return type == std::filesystem::file_type::not_found || ec ? msg::folderMissing(path)
                                                             : msg::notAFolder(path);
}

// CLI11 says what is wrong with the command line in English; the system says it in its own words.
std::string usageError(const CLI::ParseError& e) {
  const std::string what = e.what();
  const std::size_t colon = what.find(": ");
  const std::string before = what.substr(0, colon);
  const std::string after = colon == std::string::npos ? std::string() : what.substr(colon + 2);
  if (dynamic_cast<const CLI::RequiredError*>(&e)) {
    if (what == "A subcommand is required") return std::string(msg::kCommandMissing);
    if (what.ends_with(" is required")) {
      return msg::argumentMissing(
          what.substr(0, what.size() - std::string_view(" is required").size()));
    }
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    if (what.ends_with(" missing")) return msg::valueMissing(before);
  } else if (dynamic_cast<const CLI::ConversionError*>(&e)) {
    // "Could not convert: --yes = abc"
    const std::size_t equals = after.find(" = ");
    if (before == "Could not convert" && equals != std::string::npos) {
      return msg::cannotConvert(after.substr(0, equals), after.substr(equals + 3));
    }
  } else if (dynamic_cast<const CLI::ValidationError*>(&e)) {
    return what;  // the option's name and the check's own text
  }
  return msg::usageError(what);
}

}  // namespace

void appendTerminalText(std::string& out, std::string_view text, LineFeeds lineFeeds) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size());
  auto escapeByte = [&](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  };
  // Runs of characters that are written as they are go out in one piece.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      ++i;
      continue;
    }
    const std::size_t length = b < 0x80 ? 1 : utf8Length(text, i);
    const bool c1 = length == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (length > 1 && !c1) {
      i += length;
      continue;
    }
    out.append(text, run, i - run);
    if (c1) {  // U+0080 to U+009F
      escapeByte(b);
      escapeByte(static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      ++i;
      switch (b) {
        case '\\':
          out += "\\\\";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\n':
          out += lineFeeds == LineFeeds::Keep ? "\n" : "\\n";
          break;
        default:
          escapeByte(b);  // C0, DEL, or a byte that is not UTF-8
      }
    }
    run = i;
  }
  out.append(text, run, text.size() - run);
}

std::string terminalText(std::string_view text, LineFeeds lineFeeds) {
  std::string out;
  appendTerminalText(out, text, lineFeeds);
  return out;
}

namespace {

int runCommand(const std::vector<std::string>& args, CliIo& io) {
  CLI::App app{"Noctaris: 白リストによる迷惑メールチェック", "noctaris-cli"};
  // The help in Japanese. Value names stay in capitals ("--store FILE"): CLI11 lines up its
  // columns by bytes, so Japanese there would push the descriptions out of line.
  for (auto [label, text] : {std::pair{"Usage", "使い方"},
                             {"OPTIONS", "オプション"},
                             {"SUBCOMMAND", "コマンド"},
                             {"Positionals", "引数"},
                             {"REQUIRED", ""},
                             {"TEXT", ""}}) {
    app.get_formatter()->label(label, text);
  }
  app.option_defaults()->group("オプション");
  app.set_help_flag("-h,--help", "この説明を表示する");
  app.require_subcommand(1, 1);
  app.fallthrough();
  // Words left over are named below, in their order (CLI11 would name them backwards).
  app.allow_extras();
  Options o;
  app.add_option("--store", o.store, "使うデータファイル (data.mdb)")->type_name("FILE");

  auto mailboxOption = [&](CLI::App* command) {
    command->add_option("--mailbox", o.mailbox, "メールボックスのフォルダ")
        ->type_name("DIR")
        ->check(existingFolder);
  };
  auto decodeOption = [&](CLI::App* command) {
    command->add_flag("--decode", o.decode,
                      "差出人の MIME エンコード (=?...?=) を読める形で表示する");
  };
  CLI::App* check = app.add_subcommand("check", "迷惑メールチェックを一度行う");
  mailboxOption(check);
  decodeOption(check);
  check->add_flag("--dry-run", o.dryRun,
                  "メールを移動せずに、移動されるメールを表示する (何も変更しない)");
  CLI::App* restore = app.add_subcommand("restore", "ごみ箱のメールを受信箱に戻して登録する");
  mailboxOption(restore);
  decodeOption(restore);
  restore->add_option("NAME", o.names, "メールファイル名 (8 文字)")->required();
  CLI::App* trash = app.add_subcommand(
      "trash", "チェックがごみ箱に移したメールを表示する (名前, タイトル, 差出人)");
  mailboxOption(trash);
  decodeOption(trash);
  CLI::App* harvest = app.add_subcommand("harvest", "全フォルダのメールから差出人を登録する");
  mailboxOption(harvest);
  CLI::App* add = app.add_subcommand("add", "アドレスを登録する (「*」を含むものはパターン)");
  add->add_option("ADDRESS", o.address)->required();
  add->add_option("NAME", o.name, "フルネーム");
  CLI::App* search = app.add_subcommand("search", "アドレスを検索する");
  search->add_option("KEY", o.key)->required();
  CLI::App* remove = app.add_subcommand("delete", "アドレスを削除する");
  remove->add_option("ADDRESS", o.address)->required();
  CLI::App* removeAll = app.add_subcommand("delete-all", "全アドレスを削除する");
  removeAll->add_flag("--yes", o.yes, "確認せずに削除する");
  CLI::App* exportCsv = app.add_subcommand("export", "アドレスを CSV ファイルに書き出す");
  exportCsv->add_option("FILE", o.file)->required()->check([](const std::string& file) {
    return file.empty() ? std::string(msg::kFileNameEmpty) : std::string();
  });
  CLI::App* importCsv =
      app.add_subcommand("import", "CSV ファイル (名前,アドレス) のアドレスを登録する");
  importCsv->add_option("FILE", o.file)->required();
  importCsv
      ->add_option_function<std::string>(
          "--encoding",
          [&](const std::string& name) {
            o.encoding = name == "utf-8" ? ListEncoding::Utf8 : ListEncoding::Cp932;
          },
          "ファイルの文字コード (cp932, utf-8; 省略時は判定する)")
      ->type_name("NAME")
      ->check([](const std::string& name) {
        return name == "cp932" || name == "utf-8" ? std::string()
                                                  : std::string(msg::kEncodingChoice);
      });
  CLI::App* list = app.add_subcommand("list", "登録アドレスを全て表示する");
  CLI::App* settings = app.add_subcommand("settings", "設定を表示・変更する");
  settings->add_option("--folder", o.folder, "メールボックスのフォルダ")
      ->type_name("DIR")
      ->check(existingFolder);
  settings->add_option("--timer", o.timer, "チェック間隔 (なし, 1..30 分)")
      ->type_name("MINUTES")
      ->check(timerChoice);
  CLI::App* watch = app.add_subcommand("watch", "自動チェックを続ける (Ctrl+C で終了)");
  mailboxOption(watch);
  decodeOption(watch);
  for (CLI::App* command : app.get_subcommands({})) {
    command->group("コマンド");
    command->get_help_ptr()->group("オプション");
  }

  // The first word that is no option names the command; CLI11 alone would only say that one
  // is required.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--store") {
      ++i;
      continue;
    }
    if (args[i].starts_with("-")) continue;
    auto named = [&](CLI::App* command) { return command->check_name(args[i]); };
    if (app.get_subcommands(named).empty()) {
      io.err << terminalText(msg::unknownCommand(args[i]), LineFeeds::Keep) << '\n';
      return kExitUsage;
    }
    break;
  }
  auto usageFailure = [&](const std::string& text) {
    io.err << terminalText(text, LineFeeds::Keep) << '\n' << msg::kUsageHint << '\n';
    return kExitUsage;
  };
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e, io.out, io.err);  // --help
    return usageFailure(usageError(e));
  }
  if (std::vector<std::string> extras = app.remaining(true); !extras.empty()) {
    std::string words;
    for (const std::string& extra : extras) words += (words.empty() ? "" : " ") + extra;
    return usageFailure(msg::unexpectedArguments(words));
  }

  Commands commands(io, o);
  // Commands that only read work on a store that cannot be written as well; the trial check
  // leaves the store exactly as it is, and a missing one missing.
  const bool readsOnly = list->parsed() || search->parsed() || exportCsv->parsed() ||
                         trash->parsed() || (settings->parsed() && !o.folder && !o.timer);
  const StoreAccess access = check->parsed() && o.dryRun ? StoreAccess::ReadOnly
                             : readsOnly                 ? StoreAccess::ReadOnlyIfUnwritable
                                                         : StoreAccess::Write;
  if (!commands.open(access)) {
    return kExitUsage;
  }
  try {
    if (check->parsed()) return commands.check();
    if (restore->parsed()) return commands.restore();
    if (trash->parsed()) return commands.trash();
    if (harvest->parsed()) return commands.harvest();
    if (add->parsed()) return commands.add();
    if (search->parsed()) return commands.search();
    if (remove->parsed()) return commands.remove();
    if (removeAll->parsed()) return commands.removeAll();
    if (exportCsv->parsed()) return commands.exportCsv();
    if (importCsv->parsed()) return commands.importCsv();
    if (list->parsed()) return commands.list();
    if (settings->parsed()) return commands.settings();
    if (watch->parsed()) return commands.watch();
  } catch (const Error& e) {
    io.err << terminalText(e.what(), LineFeeds::Keep) << '\n';
    return kExitRefused;
  }
  return kExitUsage;
}

}  // namespace

int runCli(const std::vector<std::string>& args, CliIo& io) {
  try {
    return runCommand(args, io);
  } catch (const std::bad_alloc&) {
    // Every file is replaced whole or not at all, and every batch of the store commits whole: what
    // ran out of memory has changed nothing that it had not finished.
    io.err << msg::kOutOfMemory << '\n';
    return kExitRefused;
  }
}

}  // namespace noctaris
