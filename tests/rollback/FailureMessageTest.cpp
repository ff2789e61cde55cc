/*
 * Checks the two texts that TError::FromErrno builds: certain errno values put a short cause and a
 * full-width colon before the user's sentence, others leave the sentence as it is, and the detail
 * starts with the path in both cases.
 */
#include "Error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct CauseRow {
    const char* name;
    int error;
    const char* cause; // the words that lead the user's sentence, or nullptr for none
};

class FailureMessageTest : public ::testing::TestWithParam<CauseRow> {};

TEST_P(FailureMessageTest, ACauseTheUserCanActOnLeadsTheSentence) {
    const CauseRow& row = GetParam();
    const QString sentence = QStringLiteral("无法把文件 a 复制到安装目录，请重新安装。");
    const TError error = TError::FromErrno(sentence, QStringLiteral("/opt/a"), row.error);
    if (row.cause)
        EXPECT_EQ(error.Message(), QString::fromUtf8(row.cause) + QStringLiteral("：") + sentence);
    else
        EXPECT_EQ(error.Message(), sentence);
    EXPECT_TRUE(error.Detail().startsWith(QStringLiteral("/opt/a: ")))
        << error.Detail().toStdString();
    // The prefix "/opt/a: " is 8 characters long, so a size of 9 or more means that something
    // follows it.
    EXPECT_GT(error.Detail().size(), 8) << "the system's own text follows the path";
}

// ENOSPC and EDQUOT share one cause, as do EACCES and EPERM; EIO is the case without one.
INSTANTIATE_TEST_SUITE_P(Errors, FailureMessageTest,
                         ::testing::Values(CauseRow{"DiskFull", ENOSPC, "磁盘空间已满"},
                                           CauseRow{"QuotaExceeded", EDQUOT, "磁盘空间已满"},
                                           CauseRow{"ReadOnly", EROFS, "文件系统是只读的"},
                                           CauseRow{"AccessDenied", EACCES, "权限被拒绝"},
                                           CauseRow{"NotPermitted", EPERM, "权限被拒绝"},
                                           CauseRow{"OtherError", EIO, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
