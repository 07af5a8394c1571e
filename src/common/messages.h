#pragma once

#include <string>
#include <string_view>

// Every text the system shows, each defined once.
namespace noctaris::msg {

inline constexpr std::string_view kTitle = "メッセージ";

// Junk check.
inline constexpr std::string_view kCheckFailedHead =
    "メールチェック処理に失敗しました。\nメールファイル「";
inline constexpr std::string_view kCheckFailedTail = "」を待避させてください。";
inline constexpr std::string_view kMailboxNotSet =
    "メールボックスが正しく設定されていません。メールボックスを再設定してください。";
inline constexpr std::string_view kMailboxBusy =
    "メールボックスが使用中です。しばらくしてから再度チェックしてください。";

inline std::string checkFailed(std::string_view fileName) {
  return std::string(kCheckFailedHead) + std::string(fileName) + std::string(kCheckFailedTail);
}

inline std::string cannotReadFile(std::string_view file, std::string_view reason) {
  return "ファイル「" + std::string(file) + "」を読めません: " + std::string(reason);
}

// Restore of a listed mail.
inline std::string restoreQuestion(std::string_view title, std::string_view fromText) {
  return "Subject:「" + std::string(title) + "」\nFrom:【" + std::string(fromText) +
         "】\nを郵便受けに戻し、アドレス登録します。よろしいですか？";
}

inline constexpr std::string_view kRestoreFailed = "メールを戻せませんでした。";

inline std::string restoreFailed(std::string_view reason) {
  return std::string(kRestoreFailed) + "\n" + std::string(reason);
}

// Address list.
inline constexpr std::string_view kAddressMissing = "メールアドレスが入力されていません。";
inline constexpr std::string_view kSearchKeyMissing = "検索キーを入力してください。";
inline constexpr std::string_view kDeleteAddressMissing = "削除メールアドレスを入力してください。";
inline constexpr std::string_view kDeletedSuffix = " を削除しました。";
inline constexpr std::string_view kNotRegisteredSuffix = " が登録されていません。";
inline constexpr std::string_view kDeleteAllQuestion = "全データを削除しますか。";
inline constexpr std::string_view kExported = "アドレスを全てファイルにエクスポートしました。";
inline constexpr std::string_view kCsvFilter = "ＣＳＶファイル(*.csv)|*.csv";

inline std::string cannotWriteFile(std::string_view file) {
  return "ファイル「" + std::string(file) + "」に書き込めません。";
}

// Address harvest.
inline std::string cannotListFolder(std::string_view folder, std::string_view reason) {
  return "フォルダ「" + std::string(folder) + "」を読み取れません: " + std::string(reason);
}
inline std::string harvestPassedOver(long long count) {
  return "読み取れなかったフォルダ・ファイル " + std::to_string(count) +
         " 件を飛ばしてアドレスを抽出しました。";
}

// Junk list.
inline constexpr std::string_view kHeaderTitle = "タイトル";
inline constexpr std::string_view kHeaderFrom = "差出人アドレス";
inline constexpr std::string_view kCountSuffix = "件";

// Command line.
inline std::string notInTrash(std::string_view name) {
  return "「" + std::string(name) + "」のメールはごみ箱にありません。";
}
inline std::string harvestSummary(long long read, long long passedOver) {
  return "メールファイル " + std::to_string(read) +
         " 件を読み込みました（読み取れずに飛ばしたもの " + std::to_string(passedOver) + " 件）。";
}
inline constexpr std::string_view kDeleteAllNotDone =
    "削除しませんでした。確認なしで削除するには --yes を付けてください。";

}  // namespace noctaris::msg
