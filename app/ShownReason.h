#pragma once
// Why a file did not arrive and why a login failed, in the interface language, with the
// figures that show it: what a person reads to decide what to do (free some disk, check the
// password, look at the DVR). Reports and the ledger keep the engine's words.

#include <QString>

#include "engine/TaskSnapshot.h"
#include "sdk/LoginErrorTable.h"
#include "text/DvrAddress.h"

namespace dvr {

/// "传输中断：已收到 1.2 MB / 5.0 MB"; "" for a file that did not fail.
QString shownFailureReason(const FileStatus& file);

/// One reason on its own, without figures ("与录像机的连接断开").
QString shownFailureReason(FailureReason reason);

/// "用户名或密码错误", "录像机没有应答", "登录失败（错误代码 7）"; "" for no failure.
QString shownLoginFailure(const LoginFailure& failure);

/// "192.168.0.22:9901", "[fe80::1]:9901": the address and port a login went to.
QString shownDvrAddress(const DvrAddress& dvr);

/// The message of a query whose login failed: the original text where the address cannot be
/// reached (as stored, untranslated, like every message handed to the prompt) with a line
/// naming the address and port tried, else the reason with the DVR named, translated.
QString loginFailureMessage(const LoginFailure& failure, const QString& address);

}  // namespace dvr
