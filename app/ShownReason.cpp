/*
 * Turns file failure reasons, login problems and DVR addresses into interface texts, each looked
 * up through Qt translation under the ShownReason context. File failures that may leave a partial
 * file add the received and expected sizes, formatted by a local helper in steps of 1024. A disk
 * floor failure adds the file's size. Login messages name the address tried, and keep the stored
 * network text for unreachable or unexplained failures.
 */
#include "app/ShownReason.h"

#include <QCoreApplication>

#include <iterator>

#include "query/RecordQuery.h"

namespace dvr {

namespace {

constexpr const char* kContext = "ShownReason";

QString translated(const char* source) { return QCoreApplication::translate(kContext, source); }

// Sizes as people read them, in the listing's units of 1024 ("1.2 MB"); the exact byte counts
// stay in the reports.
QString shownSize(std::uint64_t bytes) {
    constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    // Divides by 1024 until the value is below 1024 or TB is reached: 1,258,291 bytes gives 1228.8
    // KB, then 1.2 MB.
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    // Plain bytes are shown whole with no decimal place, while values past the TB range stay in
    // TB, so 2048 TB is shown as 2048.0 TB.
    return unit == 0 ? QStringLiteral("%1 B").arg(bytes)
                     : QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}

}  // namespace

QString shownFailureReason(FailureReason reason) {
    switch (reason) {
    // An empty text means there is no reason to show, and shownFailureReason(FileStatus) returns
    // early on it.
    case FailureReason::None: return {};
    case FailureReason::Refused: return translated(QT_TRANSLATE_NOOP("ShownReason", "录像机拒绝了下载请求"));
    case FailureReason::Cut: return translated(QT_TRANSLATE_NOOP("ShownReason", "传输中断"));
    case FailureReason::Stalled: return translated(QT_TRANSLATE_NOOP("ShownReason", "录像机停止发送"));
    case FailureReason::NoAnswer: return translated(QT_TRANSLATE_NOOP("ShownReason", "录像机没有应答"));
    case FailureReason::ConnectionLost: return translated(QT_TRANSLATE_NOOP("ShownReason", "与录像机的连接断开"));
    case FailureReason::WriteFailed:
        return translated(QT_TRANSLATE_NOOP("ShownReason", "无法写入磁盘（权限、磁盘已满或文件大小限制）"));
    case FailureReason::UnsafePath: return translated(QT_TRANSLATE_NOOP("ShownReason", "路径经过链接，不安全"));
    case FailureReason::InProgressElsewhere:
        return translated(QT_TRANSLATE_NOOP("ShownReason", "另一个下载正在获取这个录像"));
    case FailureReason::DiskFloor: return translated(QT_TRANSLATE_NOOP("ShownReason", "磁盘剩余空间将低于下限"));
    case FailureReason::NameNotRepresentable:
        return translated(QT_TRANSLATE_NOOP("ShownReason", "文件名含有SDK库的代码页无法表示的字符"));
    case FailureReason::SizeNotListed:
        return translated(QT_TRANSLATE_NOOP("ShownReason", "录像机没有给出大小，文件未经确认（下次再下载核对）"));
    case FailureReason::ListingOutOfDate:
        return translated(QT_TRANSLATE_NOOP("ShownReason", "收到的比列表的大小多，录像可能仍在录制（下次再下载核对）"));
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

QString shownFailureReason(const FileStatus& file) {
    const QString reason = shownFailureReason(file.reason);
    if (reason.isEmpty()) return reason;
    // Only for these four reasons are the bytes on disk shown against the expected size.
    const bool partial = file.reason == FailureReason::Cut || file.reason == FailureReason::Stalled ||
                         file.reason == FailureReason::WriteFailed || file.reason == FailureReason::ConnectionLost;
    // With no expected size, the bare reason is shown.
    if (partial && file.bytesExpected != 0)
        return translated(QT_TRANSLATE_NOOP("ShownReason", "%1：已收到 %2 / %3"))
            .arg(reason, shownSize(file.bytesOnDisk), shownSize(file.bytesExpected));
    if (file.reason == FailureReason::DiskFloor && file.bytesExpected != 0)
        return translated(QT_TRANSLATE_NOOP("ShownReason", "%1（这个文件 %2）")).arg(reason, shownSize(file.bytesExpected));
    return reason;
}

QString shownLoginFailure(const LoginFailure& failure) {
    switch (failure.problem) {
    case LoginProblem::None: return {};
    case LoginProblem::WrongAccount: return translated(QT_TRANSLATE_NOOP("ShownReason", "用户名或密码错误"));
    case LoginProblem::NoAnswer: return translated(QT_TRANSLATE_NOOP("ShownReason", "录像机没有应答"));
    case LoginProblem::Unreachable:
        return translated(QT_TRANSLATE_NOOP("ShownReason", "无法连接到这个地址和端口（地址、端口或网络有误）"));
    case LoginProblem::Refused: return translated(QT_TRANSLATE_NOOP("ShownReason", "录像机拒绝登录"));
    case LoginProblem::OtherVersion: return translated(QT_TRANSLATE_NOOP("ShownReason", "录像机的协议版本不同"));
    case LoginProblem::Unusable: return translated(QT_TRANSLATE_NOOP("ShownReason", "登录无法进行（账号文字或应答无效）"));
    // Unknown falls through to the generic text with the raw error code, so code 7 gives 登录失败（错误代码
    // 7）.
    case LoginProblem::Unknown: break;
    }
    return translated(QT_TRANSLATE_NOOP("ShownReason", "登录失败（错误代码 %1）")).arg(failure.code);
}

QString shownDvrAddress(const DvrAddress& dvr) {
    const QString host = QString::fromStdString(dvr.host);
    // An IPv6 address carries colons of its own: brackets keep the port apart, as in the host list.
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + QString::number(dvr.port);
}

QString loginFailureMessage(const LoginFailure& failure, const QString& address) {
    // The original's one text blamed the network for every failed login; it still stands where
    // the network is at fault (as stored: message boxes translate it), and is not shown for a
    // wrong password. The address and port tried are named: a wrong port looks like the network.
    if (failure.problem == LoginProblem::Unreachable || failure.problem == LoginProblem::None)
        return QString::fromUtf8(kLoginFailedMessage.data(), static_cast<qsizetype>(kLoginFailedMessage.size())) +
               QLatin1Char('\n') + translated(QT_TRANSLATE_NOOP("ShownReason", "地址和端口：%1")).arg(address);
    // Every other problem reads as 无法登录, then the address and the reason from shownLoginFailure.
    return translated(QT_TRANSLATE_NOOP("ShownReason", "无法登录 %1：%2")).arg(address, shownLoginFailure(failure));
}

}  // namespace dvr
