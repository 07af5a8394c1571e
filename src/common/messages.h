#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Every text the system shows, each defined once.
namespace noctaris::msg {

inline constexpr std::string_view kTitle = "メッセージ";

// An outside text (a file name, a mail's title or name, an argument) inside a message: its line
// breaks are shown as the symbols ␊ and ␍, so that a message's lines are always its own.
inline std::string shown(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (const char c : value) {
    if (c == '\n') {
      text += "\u240A";
    } else if (c == '\r') {
      text += "\u240D";
    } else {
      text += c;
    }
  }
  return text;
}

// Junk check.
inline constexpr std::string_view kCheckFailedHead =
    "メールチェック処理に失敗しました。\nメールファイル「";
inline constexpr std::string_view kCheckFailedTail = "」を待避させてください。";
inline constexpr std::string_view kMailboxNotSet =
    "メールボックスが正しく設定されていません。メールボックスを再設定してください。";
// A mailbox folder setting that names another mail program's mailbox, which is not read.
inline constexpr std::string_view kReadableLayout =
    "ノクタリスが読むのは、Inbox.box フォルダ (ENTRY.LST) と Trash.box のあるメールボックスです。"
    "メールボックスを再設定してください。";
inline std::string maildirFolder(std::string_view folder) {
  return "「" + shown(folder) + "」は Maildir 形式 (cur・new・tmp) のフォルダで、読めません。\n" +
         std::string(kReadableLayout);
}
inline std::string mboxFile(std::string_view file) {
  return "「" + shown(file) + "」は mbox 形式のメールファイルで、読めません。\n" +
         std::string(kReadableLayout);
}
inline std::string thunderbirdProfile(std::string_view folder) {
  return "「" + shown(folder) + "」は Thunderbird のプロファイルで、読めません。\n" +
         std::string(kReadableLayout);
}
inline constexpr std::string_view kMailboxBusy =
    "メールボックスが使用中です。しばらくしてから再度チェックしてください。";
// The check's failures of the mailbox's files that the system names.
inline constexpr std::string_view kMailboxDiskFull =
    "ディスクに空きがないため、メールボックスのファイルを書き換えられませんでした。空きを作ってから"
    "再度チェックしてください。";
inline constexpr std::string_view kMailboxReadOnly =
    "メールボックスのファイルに書き込めません (読み取り専用のファイルか、書き込みが許可されていない"
    "場所です)。";

// The cause beneath a failure's message, where the command line shows it: a line of its own.
inline std::string causeLine(std::string_view cause) {
  return "原因: " + std::string(cause);
}

// Any operation that ran out of memory: it stops there, as it stops on a failure of a file.
inline constexpr std::string_view kOutOfMemory = "メモリが足りないため、処理を中止しました。";

// The last line of a trial check, which moves nothing.
inline constexpr std::string_view kDryRunNote =
    "（試行のため、メールは移動していません。メールボックスは変更されていません）";

// The check's reasons, one mail a line (check --explain): the mail, its sender's addresses, and
// why it is kept or moved.
inline constexpr std::string_view kExplainNoField = "移動: From 欄がありません";
inline constexpr std::string_view kExplainNoMailbox =
    "移動: From 欄に有効な差出人アドレスがありません";
inline std::string explainUnregistered(std::string_view address) {
  return "移動: 「" + shown(address) + "」は登録されていません";
}
// One kept mailbox: the address and the entry that keeps it.
inline std::string explainKeptBy(std::string_view address, std::string_view entry, bool pattern) {
  return "「" + shown(address) + "」は" + (pattern ? "パターン「" : "登録アドレス「") +
         shown(entry) + "」";
}
inline std::string explainKept(std::string_view keptBy) {
  return "残す: " + std::string(keptBy);
}
// A mail moved on the mail provider's verdict that its sender is forged: server, the authserv-id
// of the server that judged it; result, as "dmarc=fail"; domain, the domain it judged.
inline std::string explainForged(std::string_view server, std::string_view result,
                                 std::string_view domain) {
  return "移動: メールサーバー " + shown(server) + " が差出人のドメイン " + shown(domain) +
         " を詐称と判定しました (" + shown(result) + ")。差出人が登録済みでも移動します";
}
// A mail moved because its provider judged the From field of another domain than the one the
// check read: two readings of one From field.
inline std::string explainOtherSender(std::string_view server, std::string_view result,
                                      std::string_view domain) {
  return "移動: メールサーバー " + shown(server) + " はドメイン " + shown(domain) +
         " の差出人として判定しました (" + shown(result) +
         ") が、From フィールドから読んだ差出人のドメインは別です。差出人が登録済みでも移動します";
}
// A mail moved because its provider's Authentication-Results fields were too long to read whole.
inline std::string explainCutVerdict(std::string_view server) {
  return "移動: メールサーバー " + shown(server) +
         " の Authentication-Results フィールドが 64 KiB を超え、最後まで読めないため、"
         "dmarc=fail と同じに扱います。差出人が登録済みでも移動します";
}
// The server of a field that names none.
inline constexpr std::string_view kUnnamedServer = "(名前のないサーバー)";

// The verdict on a mail moved for it, in the junk list's tooltip and at the end of the command
// line's row.
inline std::string forgedSenderNote(std::string_view server, std::string_view result,
                                    std::string_view domain) {
  return "送信ドメイン認証に失敗（" + shown(server) + " の判定: " + shown(result) +
         " header.from=" + shown(domain) + "）";
}
inline std::string otherSenderNote(std::string_view server, std::string_view result,
                                   std::string_view domain) {
  return "送信ドメイン認証が別の差出人を判定（" + shown(server) + " の判定: " + shown(result) +
         " header.from=" + shown(domain) + "）";
}
inline std::string cutVerdictNote(std::string_view server) {
  return "送信ドメイン認証の結果が長すぎて読めません（" + shown(server) +
         " の判定: 64 KiB を超える部分は dmarc=fail として扱いました）";
}

// A trial check on a store that does not exist yet, which it does not create.
inline std::string dryRunWithoutStore(std::string_view file) {
  return "（データファイル「" + shown(file) +
         "」がまだないため、登録アドレスのない状態で判定しました）";
}

inline std::string checkFailed(std::string_view fileName) {
  return std::string(kCheckFailedHead) + shown(fileName) + std::string(kCheckFailedTail);
}
// The check failed on an index or counter file that is missing: the failure names it.
inline std::string checkFileMissing(std::string_view failure) {
  return "メールチェック処理に失敗しました。\n" + std::string(failure);
}

// Restore of a listed mail.
inline std::string restoreQuestion(std::string_view title, std::string_view fromText) {
  return "Subject:「" + shown(title) + "」\nFrom:【" + shown(fromText) +
         "】\nを郵便受けに戻し、アドレス登録します。よろしいですか？";
}

// The mark before the From text of a listed mail that has no valid sender.
inline constexpr std::string_view kWithoutSender = "（有効な差出人なし）";
// The restore of a mail without a valid sender: it registers nothing.
inline std::string restoreQuestionWithoutSender(std::string_view title, std::string_view fromText) {
  return "Subject:「" + shown(title) + "」\nFrom:【" + shown(fromText) +
         "】\nを郵便受けに戻します。有効な差出人アドレスがないため、アドレスは登録しません。"
         "よろしいですか？";
}
inline std::string restoredWithoutSender(std::string_view name) {
  return "「" + shown(name) +
         "」のメールには有効な差出人アドレスがないため、アドレスを登録しませんでした。";
}
// The return of several selected mails of the junk list in one step.
inline std::string restoreManyQuestion(std::size_t count) {
  return "選んだ " + std::to_string(count) +
         " 件のメールを郵便受けに戻し、アドレス登録します。よろしいですか？";
}
// The undo of the last check.
inline std::string undoQuestion(std::size_t count) {
  return "前回のチェックで移動した " + std::to_string(count) +
         " 件のメールを郵便受けに戻します。アドレスは登録しません。\n次のチェックでは、その"
         "ときのアドレス一覧でもう一度判定します（未登録の差出人のメールは再び移動します）。"
         "よろしいですか？";
}
inline constexpr std::string_view kNothingToUndo = "元に戻せるチェックはありません。";
inline constexpr std::string_view kUndoAction = "元に戻す";
inline constexpr std::string_view kRestoreSelectedAction = "選んだメールを郵便受けに戻す";
inline constexpr std::string_view kUndoRunning = "元に戻し中…";

inline constexpr std::string_view kRestoreFailed = "メールを戻せませんでした。";
inline constexpr std::string_view kRestoreBusy =
    "メールボックスが使用中のため、メールを戻せませんでした。しばらくしてから再度お試しください。";

inline std::string restoreFailed(std::string_view reason) {
  return std::string(kRestoreFailed) + "\n" + std::string(reason);
}

// Address list.
inline constexpr std::string_view kAddressMissing = "メールアドレスが入力されていません。";
inline constexpr std::string_view kNotUtf8 =
    "文字として読めないバイト (UTF-8 でないもの) が含まれているため、登録できません。";
inline constexpr std::string_view kSearchKeyMissing = "検索キーを入力してください。";
inline constexpr std::string_view kDeleteAddressMissing = "削除メールアドレスを入力してください。";
inline constexpr std::string_view kDeletedSuffix = " を削除しました。";
inline constexpr std::string_view kNotRegisteredSuffix = " が登録されていません。";
inline constexpr std::string_view kDeleteAllQuestion = "全データを削除しますか。";
inline constexpr std::string_view kExported = "アドレスを全てファイルにエクスポートしました。";
// The export wrote the file, but some texts hold characters that CP932 cannot hold exactly.
inline std::string exportedInexactly(std::size_t count, const std::vector<std::string>& firstFew) {
  std::string text = "アドレスをファイルにエクスポートしましたが、" + std::to_string(count) +
                     " 件のアドレス・名前は CP932 で正確に書き出せませんでした (書き出せない文字は"
                     "「?」などになっています):";
  for (const std::string& value : firstFew) text += "\n「" + shown(value) + "」";
  if (count > firstFew.size()) text += "\nほか " + std::to_string(count - firstFew.size()) + " 件";
  return text;
}
// The import of an address list.
inline constexpr std::string_view kImportNoAt = "「@」がありません";
inline constexpr std::string_view kImportUnclosedQuote =
    "読み取れない行です (引用符「\"」が閉じていません)";
inline constexpr std::string_view kImportAfterQuote =
    "読み取れない行です (引用符で囲んだ項目の後に文字があります)";
inline constexpr std::string_view kImportFieldCount =
    "読み取れない行です (項目が「名前,アドレス」の 2 つより多くあります)";
inline constexpr std::string_view kImportNotUtf8 =
    "読み取れない行です (UTF-8 として読めない文字があります)";
inline constexpr std::string_view kImportNotUtf16 =
    "読み取れない行です (UTF-16 として読めない文字があります)";
inline constexpr std::string_view kImportNul = "読み取れない行です (NUL 文字があります)";
inline constexpr std::string_view kImportNotCp932 =
    "読み取れない行です (CP932 として読めない文字があります)";
inline std::string importNotText(std::string_view file) {
  return "ファイル「" + shown(file) +
         "」はテキストファイルではないため (NUL などの制御文字があります)、インポートしませんでした"
         "。";
}
inline std::string importUndecodable(std::string_view file, std::string_view encoding,
                                     std::size_t lines) {
  return "ファイル「" + shown(file) + "」は " + std::to_string(lines) + " 行が " +
         std::string(encoding) +
         " として読めないため、テキストのアドレス一覧ではないと判断し、インポートしませんでした。";
}
inline constexpr std::string_view kImportTooLong =
    "読み取れない行です (1 件が 1 MiB を超えています)";
inline constexpr std::string_view kImportEverySender =
    "すべての差出人に合うパターンは登録できません";
inline constexpr std::string_view kImportOpenDomain =
    "ドメインを「@」か「.」の後ろから書いていないパターンは、別の持ち主のドメインにも合うため"
    "登録できません";
inline constexpr std::string_view kImportPublicSuffix =
    "ドメインが公開サフィックス (com や co.jp など) だけのパターンは、その下のすべてのドメインに"
    "合うため登録できません";
inline std::string imported(std::string_view encoding, std::size_t added, std::size_t updated,
                            std::size_t skipped) {
  return "アドレスをインポートしました (" + std::string(encoding) + " として読みました): 追加 " +
         std::to_string(added) + " 件、更新 " + std::to_string(updated) + " 件、スキップ " +
         std::to_string(skipped) + " 件。";
}
inline std::string importSkipped(std::size_t line, std::string_view reason) {
  return std::to_string(line) + " 行目: " + std::string(reason);
}
inline std::string importAcrossLines(std::size_t line, std::size_t lastLine) {
  return std::to_string(line) + "〜" + std::to_string(lastLine) +
         " 行目: 改行を含む名前の 1 件として登録しました";
}
inline std::string importMoreLines(std::size_t count, std::size_t shown) {
  return "ほか " + std::to_string(count) + " 件 (最初の " + std::to_string(shown) +
         " 件だけを示しました)";
}
inline constexpr std::string_view kEncodingChoice =
    "--encoding には cp932 か utf-8 を指定してください";
// Add.
inline constexpr std::string_view kEverySenderRefused =
    "すべての差出人に合うパターン (「*」や「*@*」) は登録できません。迷惑メールのチェックが"
    "働かなくなります。";
inline std::string openDomainRefused(std::string_view pattern) {
  return "パターン「" + shown(pattern) +
         "」はドメインを「@」か「.」の直後から書いていないため、名前の一部だけが同じ別の持ち主の"
         "ドメインの差出人にも合います。登録できません。「*@example.co.jp」や"
         "「*@*.example.co.jp」のように書いてください。";
}
inline std::string publicSuffixRefused(std::string_view pattern, std::string_view domain) {
  return "パターン「" + shown(pattern) + "」のドメイン「" + shown(domain) +
         "」は公開サフィックス (誰でもその下にドメインを持てる部分) のため、その下のすべての"
         "ドメインの差出人に合います。登録できません。「*@example.co.jp」のように組織のドメインまで"
         "書いてください。";
}
inline constexpr std::string_view kFullWidthWarning =
    "全角の「＠」か「＊」が含まれています。半角の「@」「*」で書かれたアドレスには一致しません。";
// Mark a pattern in the list of the command line and in the export, and an address that holds
// "*" in the export.
inline constexpr std::string_view kPatternMark = "パターン";
inline constexpr std::string_view kAddressMark = "アドレス";
inline constexpr std::string_view kCsvFilter = "ＣＳＶファイル(*.csv)|*.csv";
inline constexpr std::string_view kFolderKind = "フォルダ";
inline constexpr std::string_view kFileKind = "ファイル";

// Address harvest.
inline std::string cannotListFolder(std::string_view folder, std::string_view reason) {
  return "フォルダ「" + shown(folder) + "」を読み取れません: " + std::string(reason);
}
inline std::string harvestPassedOver(long long count) {
  return "読み取れなかったフォルダ・ファイル " + std::to_string(count) +
         " 件を飛ばしてアドレスを抽出しました。";
}

// The user's own addresses and the recipients of their mail.
inline constexpr std::string_view kOwnAddressesCaption = "自分のアドレス（1 行に 1 つ）";
inline constexpr std::string_view kOwnAddressesName = "自分のアドレス";  // read by screen readers
inline constexpr std::string_view kProposeOwnButton = "送信済みから推定";
inline constexpr std::string_view kHarvestRecipientsBox = "抽出で送信メールの宛先も登録";
inline constexpr std::string_view kRecipientsAfterSendBox = "送信メールの宛先を自動登録";
// The settings window's box, and the name `settings` shows the setting by: the check moves the
// mails whose mail provider judged the sender forged.
inline constexpr std::string_view kProviderVerdictBox = "送信ドメイン認証の判定に従う";
inline constexpr std::string_view kNoOwnAddresses =
    "自分のアドレスが設定されていないため、宛先は登録しませんでした。";
inline constexpr std::string_view kNoOwnProposal =
    "送信済みのフォルダが見つからないため、自分のアドレスを推定できませんでした。";
inline constexpr std::string_view kOwnProposalNote =
    "推定した自分のアドレスです。確かめて「Ｏ Ｋ」で保存してください（保存するまで使いません）。";
inline constexpr std::string_view kOwnProposalCliNote =
    "（推定です。settings --own で保存するまで使いません）";
inline std::string recipientsSummary(long long sentMails, long long newAddresses) {
  return "送信したメール " + std::to_string(sentMails) + " 件の宛先から、新しいアドレス " +
         std::to_string(newAddresses) + " 件を登録しました。";
}
// After recipientsSummary, on a line of its own: the recipient fields too long to read whole.
// Empty when there were none.
inline std::string recipientFieldsCut(long long fields) {
  if (fields == 0) return {};
  return "\n長すぎて最後まで読めなかった宛先欄 " + std::to_string(fields) +
         " 件は、読めたところまでのアドレスを登録しました。";
}
// A value of settings --own that is no mail address: nothing of --own is stored then.
inline std::string notAnOwnAddress(std::string_view value) {
  return "「" + shown(value) +
         "」はメールアドレスではないため、自分のアドレスにできません（1 つに 1 アドレスだけを、"
         "名前や区切りを付けずに指定してください）。";
}
inline constexpr std::string_view kOwnAddressesKept = "自分のアドレスは変更しませんでした。";
inline std::string ownProposalLine(std::string_view address, std::string_view folder,
                                   long long mails, long long total) {
  return std::string(address) + "\t(" + shown(folder) + ": " + std::to_string(mails) + "/" +
         std::to_string(total) + " 件)";
}

// The preview of a mail.
inline constexpr std::string_view kPreviewTitle = "メールのプレビュー";
inline constexpr std::string_view kPreviewDate = "日付: ";
inline constexpr std::string_view kPreviewFrom = "差出人: ";
inline constexpr std::string_view kPreviewTo = "宛先: ";
inline constexpr std::string_view kPreviewSubject = "件名: ";
inline constexpr std::string_view kPreviewNoText = "（本文のテキストがありません）";
inline constexpr std::string_view kPreviewMore = "（以下略）";
inline constexpr std::string_view kPreviewNoMail = "（この行にはメールがありません）";
inline constexpr std::string_view kPreviewButton = "プレビュー";
inline constexpr std::string_view kPreviewAction = "プレビューを表示";
inline std::string previewMissing(std::string_view name) {
  return "「" + shown(name) + "」のメールファイルがありません。";
}

// Files. The reasons are the system's own words.
inline constexpr std::string_view kCannotOpen = "を開けません";
inline constexpr std::string_view kCannotRead = "を読めません";
inline constexpr std::string_view kCannotWrite = "に書き込めません";
inline constexpr std::string_view kCannotReplace = "を置き換えられません";
inline constexpr std::string_view kIsFolder = "フォルダです";
inline constexpr std::string_view kNotPlainFile = "通常のファイルではありません";
inline constexpr std::string_view kNamesNoFile = "ファイル名に使えない文字があります";
inline constexpr std::string_view kCannotLock = "をロックできません";
inline constexpr std::string_view kIsLink = "シンボリックリンクです";
inline constexpr std::string_view kLinkNotFollowed =
    "シンボリックリンクです (リンクの先には書き込みません)";
inline constexpr std::string_view kClosed = "閉じられています";
inline constexpr std::string_view kCodecUnavailable = "文字コード CP932 の変換を用意できません: ";
inline constexpr std::string_view kTextTooLong = "テキストが長すぎます (4 GiB 以上) 。";

// The reason of a failure of the system, for the common ones; empty for the others, which are
// shown in the system's own words.
inline std::string_view systemReason(int error) {
  switch (error) {
    case ENOENT:
      return "ファイルまたはフォルダがありません";
    case EACCES:
      return "アクセスが許可されていません";
    case EISDIR:
      return kIsFolder;
    case ENOTDIR:
      return "パスの途中にフォルダでないものがあります";
    case ENOSPC:
      return "ディスクに空きがありません";
    case EROFS:
      return "読み取り専用のファイルシステムです";
    case ELOOP:
      return "シンボリックリンクをたどれません";
    case EIO:
      return "入出力エラーが起きました";
    case EFBIG:
      return "ファイルが大きすぎます";
    case EDQUOT:
      return "ディスクの使用量の上限を超えています";
    case EMFILE:
      return "開いているファイルが多すぎます";
    case ENOMEM:
      return "メモリが足りません";
    default:
      return {};
  }
}

// "ファイル「file」を読めません: reason", with what = kCannotRead.
inline std::string fileFailure(std::string_view file, std::string_view what,
                               std::string_view reason) {
  return "ファイル「" + shown(file) + "」" + std::string(what) + ": " + std::string(reason);
}
inline std::string cannotWriteFile(std::string_view file) {
  return "ファイル「" + shown(file) + "」" + std::string(kCannotWrite) + "。";
}

// The store.
inline constexpr std::string_view kNotSqlite = "SQLite のデータベースではありません。";
inline constexpr std::string_view kStoreNotOpen = "データファイルが開かれていません。";
inline constexpr std::string_view kNoCurrentRow =
    "データの読み取りに失敗しました: 現在の行がありません。";
inline constexpr std::string_view kNoSuchColumn =
    "データの読み取りに失敗しました: 列がありません。";
inline constexpr std::string_view kParameterCount = "値の数が合いません";
inline constexpr std::string_view kNullValue = "データの読み取りに失敗しました: 値が Null です。";

inline std::string storeCannotOpen(std::string_view file, std::string_view reason) {
  return "データファイル「" + shown(file) + "」を開けません: " + std::string(reason);
}
inline std::string storeCannotWrite(std::string_view file) {
  return "データファイル「" + shown(file) +
         "」に書き込めません (読み取り専用のファイルか、読み取り専用の場所にあります)。";
}
inline std::string storeDiskFull(std::string_view file) {
  return "データファイル「" + shown(file) +
         "」に書き込めません: ディスクに空きがありません。空きを作ってから再度実行してください。";
}
inline std::string storeBusy(std::string_view file) {
  return "データファイル「" + shown(file) +
         "」は他のプログラムが使用中です。しばらくしてから再度実行してください。";
}
inline std::string storeCorrupt(std::string_view file) {
  return "データファイル「" + shown(file) +
         "」が壊れています。バックアップから戻すか、別のデータファイルを指定してください。";
}
inline std::string storeTooNew(std::string_view file) {
  return "データファイル「" + shown(file) +
         "」はこのプログラムより新しい版のノクタリスで作られたため、開けません。新しい版をお使い"
         "ください。";
}
inline std::string storeFailed(std::string_view file, std::string_view what,
                               std::string_view reason) {
  return "データベースの処理に失敗しました (" + shown(file) + "): " + std::string(what) + ": " +
         std::string(reason);
}

// Junk list.
inline constexpr std::string_view kHeaderTitle = "タイトル";
inline constexpr std::string_view kHeaderFrom = "差出人アドレス";
inline constexpr std::string_view kCountSuffix = "件";
// A count of mails as the count label and the command line show it: "12件".
inline std::string countText(std::size_t count) {
  return std::to_string(count) + std::string(kCountSuffix);
}
// After the count while the list shows what a check would move, moving nothing.
inline constexpr std::string_view kTrialMark = "（試し）";
// The count label's text: the listed mails, marked while they are a trial's.
inline std::string listedCountText(std::size_t count, bool trial) {
  return countText(count) + std::string(trial ? kTrialMark : "");
}

// The junk list's menu and the list of the mails moved before.
inline constexpr std::string_view kTrashListAction = "以前に移動したメール…";
inline constexpr std::string_view kImportAction = "アドレス　インポート…";
inline constexpr std::string_view kTrialCheckAction = "試しにチェック（移動しない）";
inline constexpr std::string_view kTrashTitle = "以前に移動したメール";
inline constexpr std::string_view kTrashCaption =
    "ごみ箱に残っているメール（新しい順）。ダブルクリックで郵便受けに戻します。";
inline constexpr std::string_view kHeaderMailName = "名前";

// Main window.
inline constexpr std::string_view kMainTitle = "ノクタリス Ver1.30";
inline constexpr std::string_view kJunkListCaption = "迷惑メールリスト";
inline constexpr std::string_view kHarvestButton = "アドレス抽出（全フォルダ）";
inline constexpr std::string_view kClearButton = "リストクリア";
inline constexpr std::string_view kCheckButton = "迷惑メールチェック";
inline constexpr std::string_view kAddWindowButton = "アドレス追加";
inline constexpr std::string_view kDeleteWindowButton = "アドレス削除";
inline constexpr std::string_view kTimerStop = "タイマー停止";
inline constexpr std::string_view kExportButton = "アドレス　エクスポート";
inline constexpr std::string_view kSettingsButton = "メールボックス／タイマー指定";
inline constexpr std::string_view kMailboxCaption = "メールボックス";
// The mailbox label beside that caption: one blank, then the folder as it is set.
inline std::string mailboxLabelText(std::string_view folder) {
  return " " + std::string(folder);
}
inline constexpr std::string_view kClearQuestion =
    "迷惑メールリストをクリアします。よろしいですか？";

// Settings window.
inline constexpr std::string_view kSettingsTitle = "設定";
inline constexpr std::string_view kMailboxChoice = "メールボックス指定";
inline constexpr std::string_view kTimerChoice = "タイマー指定";
inline constexpr std::string_view kMinutes = "分";
inline constexpr std::string_view kNoTimer = "なし";
// A setting that the store does not hold, where it is shown: the mailbox folder's caption and
// the command line's list of settings.
inline constexpr std::string_view kMissingSetting = "False";
inline constexpr std::string_view kOkButton = "Ｏ Ｋ";

// Address windows.
inline constexpr std::string_view kAddTitle = "メールアドレス追加";
inline constexpr std::string_view kAddressCaption = "メールアドレス";
inline constexpr std::string_view kFullNameCaption = "フルネーム";
inline constexpr std::string_view kRegisterButton = "登録";
inline constexpr std::string_view kDeleteTitle = "メールアドレス削除";
inline constexpr std::string_view kSearchButton = "検 索";
inline constexpr std::string_view kDeleteAddressCaption = "削除メールアドレス";
inline constexpr std::string_view kDeleteAllButton = "全データ削除";
inline constexpr std::string_view kDeleteButton = "削 除";

// Progress window.
inline constexpr std::string_view kProgressTitle = "進捗";
inline constexpr std::string_view kCancelButton = "中止";

// What the main window says while a work runs off its thread (ten characters at most: the place
// beside the list's caption).
inline constexpr std::string_view kCheckRunning = "チェック中…";
inline constexpr std::string_view kTrialRunning = "試しにチェック中…";
inline constexpr std::string_view kRestoreRunning = "メールを戻し中…";
inline constexpr std::string_view kHarvestRunning = "アドレス抽出中…";
inline constexpr std::string_view kImportRunning = "インポート中…";
// The import's progress window, which has room for more.
inline constexpr std::string_view kImporting = "アドレスをインポートしています…";
inline constexpr std::string_view kClosingAfterWork = "終了しています…";

// The desktop program.
inline constexpr std::string_view kStoreOptionHelp = "data.mdb の代わりに使うデータファイル";
inline constexpr std::string_view kNoDisplay =
    "noctaris: 画面に接続できません。ウィンドウを開けないため終了します (DISPLAY または "
    "WAYLAND_DISPLAY を確認してください。コマンドラインでは noctaris-cli を使えます)。";

// The tray icon and the desktop notice after an automatic check.
inline constexpr std::string_view kAppName = "ノクタリス";
inline constexpr std::string_view kShowWindow = "ウィンドウを表示";
inline constexpr std::string_view kQuit = "終了";
inline constexpr std::string_view kTimerPaused = "タイマー停止中";
inline constexpr std::string_view kAutomaticCheckOff = "自動チェックなし";
// The tray icon's tooltip: the junk list's count, and the automatic check's state when it does
// not run (empty while it runs).
inline std::string trayToolTip(std::string_view countText, std::string_view timerState) {
  std::string text = std::string(kAppName) + ": 迷惑メールリスト " + std::string(countText);
  if (!timerState.empty()) text += "（" + std::string(timerState) + "）";
  return text;
}
inline std::string movedMailTitle(std::size_t count) {
  return std::to_string(count) + "件のメールをごみ箱に移動しました";
}
inline constexpr std::string_view kNoSender = "（差出人なし）";
inline std::string movedMailSenders(const std::vector<std::string>& senders, std::size_t others) {
  std::string text = "差出人: ";
  for (std::size_t i = 0; i < senders.size(); ++i) text += (i ? "、" : "") + senders[i];
  if (others > 0) text += " ほか" + std::to_string(others) + "件";
  return text;
}

// The desktop program's windows: what they add to the texts above.
// A message too long for the screen shows its first lines, then this; the whole is in the details.
inline constexpr std::string_view kMoreInDetails = "…（全文は「詳細を表示」で見られます）";
// The settings window opened on a stored mailbox folder that is not there (a drive not mounted).
inline std::string storedFolderMissing(std::string_view folder) {
  return "保存されているメールボックスのフォルダが見つかりません:\n" + shown(folder) +
         "\n\nドライブが外れていないか確かめてください。フォルダを選び直さずにＯＫを押すと、"
         "このフォルダのまま保存します。";
}
// Saving a folder that holds no inbox.
inline std::string noInboxQuestion(std::string_view folder) {
  return "このフォルダには Inbox.box がありません:\n" + shown(folder) +
         "\n\nメールボックスのフォルダとして保存しますか？";
}
// A check or a restore on a mailbox folder that is not there.
inline std::string mailboxFolderMissing(std::string_view folder) {
  return "メールボックスのフォルダが見つかりません:\n" + shown(folder) +
         "\n\nドライブが外れていないか、「メールボックス／タイマー指定」で確かめてください。";
}
// The name a screen reader gives the settings window's list of drives, which has no label.
inline constexpr std::string_view kDriveName = "ドライブ";
// noctaris --help, which needs no display.
inline std::string desktopHelp() {
  return "使い方: noctaris [--store ファイル]\n\n"
         "白リストにない差出人のメールを受信箱からごみ箱に移すデスクトッププログラムです。\n\n"
         "オプション:\n"
         "  --store ファイル  " +
         std::string(kStoreOptionHelp) +
         "\n"
         "  -h, --help        この説明を表示します\n"
         "  -v, --version     版を表示します\n";
}
inline std::string desktopUsageError(std::string_view detail) {
  return "noctaris: " + std::string(detail) + " (--help で使い方を表示します)";
}
inline constexpr std::string_view kUnknownOption = "不明なオプションです: ";

// The demo mailbox.
inline constexpr std::string_view kDemoAbout = "Noctaris: 試用のためのメールボックスを作る";
inline constexpr std::string_view kDemoIfNeededHelp = "メールボックスが未設定のときだけ作る";
inline constexpr std::string_view kDemoFolderHelp = "作るメールボックスのフォルダ";
inline std::string demoWritten(std::string_view folder, std::size_t mails, std::size_t junk) {
  return "デモ用メールボックスを作りました: " + shown(folder) + " (メール " +
         std::to_string(mails) + " 通、うち未登録の差出人から " + std::to_string(junk) +
         " 通)。「迷惑メールチェック」で迷惑メールリストに並びます。";
}

// The command line's demo: written, set as the mailbox, and what to try next.
inline constexpr std::string_view kDemoCommandHelp =
    "試用のためのデモ用メールボックスを作り、メールボックスに設定する";
inline constexpr std::string_view kDemoCommandFolderHelp =
    "作るフォルダ (省略時はデータファイルのあるフォルダの demo-mailbox)";
// The window's line is there when the desktop program is installed beside the command line.
inline std::string demoReady(std::string_view folder, std::size_t mails, std::size_t junk,
                             bool desktopProgram) {
  return "デモ用メールボックスを作り、メールボックスに設定しました: " + shown(folder) +
         "\n(メール " + std::to_string(mails) + " 通、うち未登録の差出人から " +
         std::to_string(junk) +
         " 通)\n"
         "次に試すこと:\n"
         "  noctaris-cli check --dry-run   移動されるメールを表示します (何も変更しません)\n"
         "  noctaris-cli check             迷惑メールをごみ箱 (Trash.box) へ移します\n"
         "  noctaris-cli trash             ごみ箱へ移したメールを表示します\n"
         "  noctaris-cli restore 名前      メールを受信箱へ戻し、差出人を登録します" +
         std::string(
             desktopProgram
                 ? "\n  noctaris                       ウィンドウで「迷惑メールチェック」を押します"
                 : "");
}

// Command line.
// The mail file of a mail in the trash index is gone: the failure names it.
inline std::string mailFileMissing(std::string_view name, std::string_view failure) {
  return "「" + shown(name) + "」のメールファイルがないため、戻せません: " + std::string(failure);
}
inline std::string notInTrash(std::string_view name) {
  return "「" + shown(name) + "」のメールはごみ箱にありません。";
}
inline std::string harvestSummary(long long read, long long passedOver) {
  return "メールファイル " + std::to_string(read) +
         " 件を読み込みました（読み取れずに飛ばしたもの " + std::to_string(passedOver) + " 件）。";
}
inline std::string unknownOption(std::string_view option) {
  return "不明なオプションです: " + shown(option) + " (--help で使い方を表示します)";
}
inline std::string unknownCommand(std::string_view command) {
  return "不明なコマンドです: " + shown(command) + " (--help でコマンドの一覧を表示します)";
}
// Usage errors of the command line.
inline constexpr std::string_view kUsageHint = "--help で使い方を表示します。";
inline constexpr std::string_view kCommandMissing = "コマンドを指定してください。";
inline constexpr std::string_view kFileNameEmpty = "ファイル名が空です";
inline std::string argumentMissing(std::string_view name) {
  return shown(name) + " を指定してください。";
}
inline std::string valueMissing(std::string_view option) {
  return std::string(option) + " の値を指定してください。";
}
inline std::string unexpectedArguments(std::string_view arguments) {
  return "余分な引数があります: " + shown(arguments);
}
inline std::string cannotConvert(std::string_view option, std::string_view value) {
  return shown(option) + " の値「" + shown(value) + "」を解釈できません。";
}
inline std::string usageError(std::string_view detail) {
  return "コマンドラインを解釈できません: " + std::string(detail);
}
inline std::string folderMissing(std::string_view path) {
  return "フォルダがありません: " + shown(path);
}
inline std::string notAFolder(std::string_view path) {
  return "フォルダではありません: " + shown(path);
}
// A timer given on the command line that is neither off nor first to last minutes.
inline std::string timerChoice(std::string_view text, int first, int last) {
  return std::string(kNoTimer) + " (none, 0) または " + std::to_string(first) + " から " +
         std::to_string(last) + " の数を指定してください: " + shown(text);
}
// The settings as `settings` shows them, each with the name the settings window gives it.
inline constexpr std::string_view kFolderLabel = "メールボックス";
inline constexpr std::string_view kTimerLabel = "タイマー";
inline constexpr std::string_view kTimerOff =
    "自動チェックの間隔が「なし」です。settings --timer で間隔を設定してください。";
// A command stopped by Ctrl+C or SIGTERM at a point where the mailbox and the store are whole.
inline constexpr std::string_view kStopped = "中断しました。";
// Before kStopped: what a stopped harvest had registered, which stays.
inline std::string harvestStopped(std::size_t filesRead) {
  return "中断までに " + std::to_string(filesRead) + " 個のメールファイルの差出人を登録しました。";
}
// A failure that none of the system's messages names: the cause line says what it was.
inline constexpr std::string_view kUnexpectedFailure =
    "予期しないエラーが発生したため、処理を中止しました。";
inline std::string cannotResolveFolder(std::string_view path) {
  return "フォルダの場所を決められません (作業フォルダが削除された可能性があります): " +
         shown(path);
}
// watch ends on a setting that no restart mends.
inline constexpr std::string_view kWatchNoMailbox =
    "メールボックスのフォルダが設定されていないか、受信箱がありません。settings --folder で"
    "メールボックスを設定してください。";
inline constexpr std::string_view kUndoNotDone =
    "戻しませんでした。確認なしで戻すには --yes を付けてください。";
inline constexpr std::string_view kDeleteAllNotDone =
    "削除しませんでした。確認なしで削除するには --yes を付けてください。";

}  // namespace noctaris::msg
