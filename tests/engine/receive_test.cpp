// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/receive.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "store/dmd.h"

namespace quern {
namespace {

class ReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("quern_receive_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
           std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    dmd = std::make_unique<Tdmd>(dir, dir);
    dmd->SetSaveFolder(dir.string());
    thr = std::make_unique<Thr>(*dmd, dir);
    rx = std::make_unique<TReceiver>(*thr, *dmd);
  }
  void TearDown() override {
    rx.reset();
    thr.reset();
    dmd.reset();
    std::filesystem::remove_all(dir);
  }

  void Send(TMereni m) { rx->Handle({++seq, std::move(m)}); }
  void Notice(TDevState s) {
    TBar b;
    b.typ = tLog;
    b.devState = s;
    rx->Handle({++seq, b});
  }
  static TMereni Measurement(int minute) {
    TMereni m;
    m.serial = "94012345";
    m.year = 2024;
    m.month = 5;
    m.day = 17;
    m.hh = 12;
    m.mm = static_cast<std::uint8_t>(minute);
    m.dateTime = EncodeDateTime(2024, 5, 17, 12, minute, 0, 0);
    m.t1 = 20.5;
    m.BlockID = -1;
    return m;
  }
  static TMereni Marker(std::uint8_t oper, int id) {
    TMereni m;
    m.BlockOper = oper;
    m.BlockID = id;
    return m;
  }

  std::filesystem::path dir;
  std::unique_ptr<Tdmd> dmd;
  std::unique_ptr<Thr> thr;
  std::unique_ptr<TReceiver> rx;
  std::uint64_t seq = 0;
};

// Block transactions: 0, 0, 2 stores nothing; 0, 0, 1 stores two measurements in order.
TEST_F(ReceiveTest, CommitsOnlyConfirmedBlocksInOrder) {
  Notice(tStartReadData);
  Send(Measurement(0));
  Send(Measurement(15));
  Send(Marker(2, -1));
  EXPECT_EQ(dmd->TsDataCount(), 0u);
  Send(Measurement(0));
  Send(Measurement(15));
  Send(Marker(1, 0));
  EXPECT_EQ(rx->Committed(), 2);
  const auto lines = dmd->DataLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_LT(lines[0], lines[1]);
  Send(Measurement(30));  // a record after the last marker stays pending
  EXPECT_EQ(rx->Pending(), 1u);
}

struct ReadOkCase {
  int markers;        // commit markers received, ids 0..markers-1
  int threadBlocks;   // blocks the thread counted
  TDevState answer;
};

class ReadOkTest : public ReceiveTest, public ::testing::WithParamInterface<ReadOkCase> {};

// A record posted after the last marker (the decoded record at the end of a reply) does
// not make a complete download look incomplete.
TEST_P(ReadOkTest, AnswersTheBlockCheck) {
  const ReadOkCase c = GetParam();
  Notice(tStartReadData);
  for (int i = 0; i < c.markers; ++i) {
    Send(Measurement(i));
    Send(Marker(1, i));
  }
  Send(Measurement(59));
  thr->State().fBlockId = c.threadBlocks;
  thr->SetDevState(tConfirmLastBlock);
  Notice(tReadOK);
  EXPECT_EQ(thr->DevState(), c.answer);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOkTest,
                         ::testing::Values(ReadOkCase{3, 3, tLastBlockConfirmed},
                                           ReadOkCase{0, 0, tLastBlockConfirmed},
                                           ReadOkCase{2, 3, tLastBlockError}));

TEST_F(ReceiveTest, AnswerToReadOkIsIgnoredUnlessTheThreadWaitsForIt) {
  thr->SetDevState(tWaitForChangeSerial);
  Notice(tReadOK);
  EXPECT_EQ(thr->DevState(), tWaitForChangeSerial);
}

TEST_F(ReceiveTest, WritesTheDataFileAtTheEndWhenTheDownloadDidNot) {
  std::vector<TWrittenFile> saved;
  rx->OnSaved = [&](const TWrittenFile& f) {
    if (f.kind == "data") saved.push_back(f);
  };
  Notice(tStartReadData);
  Send(Measurement(0));
  Send(Measurement(15));
  Send(Marker(1, 0));
  Notice(tError);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(saved[0].path));
  EXPECT_TRUE(saved[0].partial);  // the download never reached its end
  Notice(tFinal);  // already written: not again
  EXPECT_EQ(saved.size(), 1u);
}

// A data file the receiver cannot write (a full disk) fails the download as the thread's
// errors do, instead of escaping from the receiver.
TEST_F(ReceiveTest, DataFileThatCannotBeWrittenIsReportedAsAnError) {
  std::ofstream(dir / "file") << "x";
  dmd->SetSaveFolder((dir / "file" / "data").string());
  std::vector<TBar> notices;
  rx->OnBar = [&](const TBar& b) { notices.push_back(b); };
  Notice(tStartReadData);
  Send(Measurement(0));
  Send(Measurement(15));
  Send(Marker(1, 0));
  EXPECT_NO_THROW(Notice(tError));
  ASSERT_EQ(notices.size(), 3u);  // tStartReadData, tError, and the receiver's own
  EXPECT_EQ(notices[2].devState, tError);
  EXPECT_NE(notices[2].msg.str().find("file"), std::string::npos) << notices[2].msg.str();
}

}  // namespace
}  // namespace quern
