// SPDX-License-Identifier: MIT
#include "operations/mounts/MountRefusal.h"

namespace kelvane::operations {

// Most kinds append the folder path to the message, while rootFolder, fuseDeviceMissing,
// fuseDeviceDenied, fusermountMissing and fusermountFails leave it out, since their reason does
// not depend on which folder was asked for.
std::string MountRefusal::text() const
{
    const std::string path = folder.string();
    std::string text;
    switch (kind) {
    case Kind::folderMissing:
        text = "フォルダが見つかりません（移動または削除された可能性があります）: " + path;
        break;
    case Kind::rootFolder:
        text = "ルートフォルダ (/) には kelvanefs をマウントできません。中のフォルダを個別に登録してください。";
        break;
    case Kind::homeFolder:
        text = "ホームフォルダとその上のフォルダには kelvanefs をマウントできません（ホーム全体が kelvanefs を通ることになります）。"
               "中のフォルダを個別に登録してください: " + path;
        break;
    case Kind::fuseDeviceMissing:
        text = "FUSE のデバイスがないため、kelvanefs をマウントできません（fuse3 パッケージとカーネルの FUSE が必要です）";
        break;
    case Kind::fuseDeviceDenied:
        text = "このユーザーには FUSE のデバイスを使う権限がないため、kelvanefs をマウントできません";
        break;
    case Kind::fusermountMissing:
        text = "fusermount3 がないため、kelvanefs をマウントできません（fuse3 パッケージが必要です）";
        break;
    case Kind::fusermountFails:
        text = "fusermount3 が動作しないため、kelvanefs をマウントできません";
        break;
    case Kind::otherUsersMount:
        text = "ほかのユーザーの kelvanefs マウントの中にあるため、マウントできません: " + path;
        break;
    case Kind::unreachable:
        text = "kelvanefs のマウントに Kelvane から届きません: " + path;
        break;
    case Kind::deadMountStays:
        text = "止まった kelvanefs のマウントを外せません: " + path;
        break;
    case Kind::mountFailed:
        text = "kelvanefs をマウントできませんでした: " + path;
        break;
    case Kind::busy:
        text = "ほかの Kelvane がこのフォルダをマウント中のまま応答しません: " + path;
        break;
    case Kind::notAnswering:
        text = "kelvanefs のマウントが応答しないため、中のファイルには触れません: " + path;
        break;
    case Kind::daemonEnded:
        text = "kelvanefs が終了したため、マウントが応答しません: " + path;
        break;
    case Kind::notMounted:
        text = "kelvanefs のマウントが外れています: " + path;
        break;
    }
    // The host's own words go on a line of their own after the reason; with an empty detail
    // nothing is added.
    if (!detail.empty())
        text += "\n詳細: " + detail;
    return text;
}

// Built on text(), so the folder and any detail reach the window's notice as well.
std::string MountRefusal::registrationNotice() const
{
    return "登録しました。ただし kelvanefs をマウントできないため、ここのファイルは圧縮しません。\n理由: " + text();
}

// These are exactly the four kinds lostMountRefusal produces from a mount's state, so
// RegisteredMounts::watch may replace such a refusal with a fresh look, while refusals the keeper
// made itself stay until a mount serves the item.
bool MountRefusal::isLostMount() const
{
    return kind == Kind::daemonEnded || kind == Kind::notMounted || kind == Kind::notAnswering ||
           kind == Kind::unreachable;
}

}  // namespace kelvane::operations
