/*
 * Attaches to servers and logs in through a simulated shell, and checks that a failed attempt
 * leaves no trace. AttachAndLogin works on two tables that belong to the shell, the connection ids
 * and the server names, so several tests copy both beforehand and compare them byte for byte
 * afterwards. Success is read from the slot, the order number and the logged-in user. One test
 * puts a spy between program and shell to look at a request on its way, and the keyed tests build
 * theirs by hand: fetch a key first, then send the answer made from it.
 */
#include "netware/attach_login.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "contracts/login_crypt.h"
#include "netware/ncp_buffer.h"
#include "netware/shell_state.h"
#include "sim/network_fixture.h"

namespace tq {
namespace {

// The shell's two tables that the program writes, as one copy.
std::vector<uint8_t> Tables(sim::SimShell& shell) {
  // The getters give views of the shell's own memory. The bytes are copied because a kept view
  // would change along with the table and always equal it.
  std::vector<uint8_t> t(shell.GetConnectionIdTable().begin(), shell.GetConnectionIdTable().end());
  t.insert(t.end(), shell.GetFileServerNameTable().begin(), shell.GetFileServerNameTable().end());
  return t;
}

uint8_t OrderOf(sim::SimShell& shell, std::string_view server) {
  uint8_t id = shell.SlotOf(server);
  // Slots count from 1 and an entry has 32 bytes with the order number in its second, so slot 3 is
  // read at (3 - 1) * 32 + 1 = 65. 0 means that the server is not attached.
  return id ? shell.GetConnectionIdTable()[(id - 1) * 32 + 1] : 0;
}

class AttachTest : public ::testing::Test {
 protected:
  // Not done in SetUp, because many tests first add servers or connections to the files that Load
  // reads.
  void Start() {
    net.Load();
    net.SetPassword("FS2", "TESSIMAL", "KELVO");
    StartNetServices();
  }
  NetworkFixture net{false};
};

TEST_F(AttachTest, AttachAndLoginTakesAFreeSlotInAddressOrder) {
  net.AddServer("FS3", "00000040:000000000001:0451", "3.11", "SUPERVISOR");
  Start();
  ASSERT_EQ(OrderOf(net.Shell(), "FS3"), 2);
  ASSERT_TRUE(AttachAndLogin("FS2", "TESSIMAL", "KELVO"));
  EXPECT_EQ(net.LoggedIn("FS2"), "TESSIMAL");
  // Slot and order number are independent: FS2 sits in slot 3, yet its address gives it order 2
  // and moves FS3 from 2 to 3.
  EXPECT_EQ(net.Shell().SlotOf("FS2"), 3);
  EXPECT_EQ(SlotServerName(3).str(), "FS2");
  // 00000030 sorts between FS1 (00000010) and FS3 (00000040).
  EXPECT_EQ(OrderOf(net.Shell(), "FS1"), 1);
  EXPECT_EQ(OrderOf(net.Shell(), "FS2"), 2);
  EXPECT_EQ(OrderOf(net.Shell(), "FS3"), 3);
  // Detaching closes the gap again.
  DetachServer("FS2");
  EXPECT_EQ(net.Shell().SlotOf("FS2"), 0);
  EXPECT_EQ(OrderOf(net.Shell(), "FS3"), 2);
}

TEST_F(AttachTest, AGapInTheShellsOrderNumbersIsNoAttachedServer) {
  // The shell owns the tables; one whose order numbers skip 2 must neither
  // crash the insertion nor count an empty list entry as a server.
  net.AddServer("FS3", "00000040:000000000001:0451", "3.11", "SUPERVISOR");
  net.Load();
  uint8_t fs3 = net.Shell().SlotOf("FS3");
  // FS1 keeps order 1 and FS3 now has 3, so no server has 2. FS2 takes 2 by its address, and FS3
  // still moves up to 4 as it would without the gap.
  net.Shell().GetConnectionIdTable()[(fs3 - 1) * 32 + 1] = 3;
  net.SetPassword("FS2", "TESSIMAL", "KELVO");
  StartNetServices();
  ASSERT_TRUE(AttachAndLogin("FS2", "TESSIMAL", "KELVO"));
  EXPECT_EQ(OrderOf(net.Shell(), "FS1"), 1);
  EXPECT_EQ(OrderOf(net.Shell(), "FS2"), 2);
  EXPECT_EQ(OrderOf(net.Shell(), "FS3"), 4);  // moved up by one, once
}

TEST_F(AttachTest, WrongPasswordLeavesTheTablesAsTheyWere) {
  Start();
  // A password can be judged only by an attached server, so the entry made for the attempt has to
  // be taken out again. Comparing the whole tables also catches a name or an address left in a
  // slot that is marked free.
  std::vector<uint8_t> before = Tables(net.Shell());
  EXPECT_FALSE(AttachAndLogin("FS2", "TESSIMAL", "kelvo"));  // case matters
  EXPECT_EQ(net.Shell().SlotOf("FS2"), 0);
  EXPECT_EQ(Tables(net.Shell()), before);
  // An unknown user has to end the same way as a wrong password.
  EXPECT_FALSE(AttachAndLogin("FS2", "NOBODY", "KELVO"));
  EXPECT_EQ(Tables(net.Shell()), before);
}

TEST_F(AttachTest, AUserWithoutPasswordCannotLogIn) {
  Start();
  // The empty password would match an account that has none, but such a login is refused and the
  // slot given back.
  EXPECT_FALSE(AttachAndLogin("FS2", "ADMIN", ""));
  EXPECT_EQ(net.Shell().SlotOf("FS2"), 0);
}

TEST_F(AttachTest, AlreadyLoggedInAsThatUserNeedsOnlyTheUserQuery) {
  net.Append("ws.toml", "\n[[connections]]\nserver = \"FS2\"\nuser = \"TESSIMAL\"\n");
  Start();
  int before = net.Shell().RequestCount();
  // The password is wrong on purpose. Success with just one more request shows that neither a
  // login nor a new attach took place.
  EXPECT_TRUE(AttachAndLogin("FS2", "TESSIMAL", "wrong, but not asked for"));
  EXPECT_EQ(net.Shell().RequestCount(), before + 1);
}

TEST_F(AttachTest, AnotherUsersConnectionIsDetachedFirst) {
  net.Append("ws.toml", "\n[[connections]]\nserver = \"FS2\"\nuser = \"ADMIN\"\n");
  Start();
  ASSERT_EQ(net.LoggedIn("FS2"), "ADMIN");
  ASSERT_TRUE(AttachAndLogin("FS2", "TESSIMAL", "KELVO"));
  EXPECT_EQ(net.LoggedIn("FS2"), "TESSIMAL");
  // Without the detach the second attach to FS2 would have been refused.
  EXPECT_EQ(ConnectionCount, 2);
}

TEST_F(AttachTest, AFullTableIsNotTouched) {
  for (int i = 3; i <= 9; ++i) {
    std::string name = "FS" + std::to_string(i);
    // Seven servers, FS3 to FS9, with networks 00000043 to 00000049. Together with FS1 they fill
    // all 8 slots.
    net.AddServer(name, "000000" + std::to_string(40 + i) + ":000000000001:0451", "3.11", "SUPERVISOR");
  }
  Start();
  ASSERT_EQ(ConnectionCount, 8);
  std::vector<uint8_t> before = Tables(net.Shell());
  EXPECT_FALSE(AttachAndLogin("FS2", "TESSIMAL", "KELVO"));
  EXPECT_EQ(Tables(net.Shell()), before);
}

TEST_F(AttachTest, AServerWithoutReadableAddressCannotBeAttached) {
  // This goes into the state of FS1, since the address of FS2 is looked up there and not on FS2
  // itself.
  net.Append("state/FS1.toml", "\n[file_servers.FS2]\naddress_readable = false\n");
  Start();
  std::vector<uint8_t> before = Tables(net.Shell());
  EXPECT_FALSE(AttachAndLogin("FS2", "TESSIMAL", "KELVO"));
  EXPECT_EQ(Tables(net.Shell()), before);
}

TEST_F(AttachTest, WithoutShellNothingIsAttached) {
  Start();
  net.Install(false);
  // Started again after the shell is gone, so that the program takes notice of the change.
  StartNetServices();
  EXPECT_FALSE(AttachAndLogin("FS2", "TESSIMAL", "KELVO"));
}

// Passes every call on to the simulated shell, and looks at the clear login.
class SpyShell : public NetWareShell {
 public:
  // Keeps a reference, so the simulated shell must outlive the spy.
  explicit SpyShell(sim::SimShell& s) : s_(s) {}
  uint8_t GetConnectionNumber() override { return s_.GetConnectionNumber(); }
  DriveTableSpan GetDriveHandleTable() override { return s_.GetDriveHandleTable(); }
  DriveTableSpan GetDriveConnectionIdTable() override { return s_.GetDriveConnectionIdTable(); }
  ConnectionTableSpan GetConnectionIdTable() override { return s_.GetConnectionIdTable(); }
  NameTableSpan GetFileServerNameTable() override { return s_.GetFileServerNameTable(); }
  void SetPreferredConnectionId(uint8_t id) override { s_.SetPreferredConnectionId(id); }
  uint8_t GetPreferredConnectionId() override { return s_.GetPreferredConnectionId(); }
  uint8_t AttachToFileServer(uint8_t id) override { return s_.AttachToFileServer(id); }
  uint8_t DetachFromFileServer(uint8_t id) override { return s_.DetachFromFileServer(id); }
  uint8_t Request(uint8_t f, std::span<const uint8_t> rq, std::span<uint8_t> rp) override {
    // The size is tested first, so that a short request is not read beyond its end.
    if (f == 0xE3 && rq.size() > 2 && rq[2] == 0x14) {
      // Compares addresses, not contents. The request has to be built in ClearLoginRequest itself,
      // because that is the buffer wiped afterwards; a copy elsewhere would keep the password.
      clearLoginInBuffer = rq.data() == ClearLoginRequest.data();
      std::string bytes(rq.begin(), rq.end());
      // Has to be looked at here, while the request is under way, as the buffer is zero once the
      // login returns.
      passwordSent = bytes.find("SECRET") != std::string::npos;
    }
    return s_.Request(f, rq, rp);
  }
  uint8_t NcpRequest(uint8_t f, std::span<const uint8_t> rq, std::span<uint8_t> rp) override {
    return s_.NcpRequest(f, rq, rp);
  }
  bool clearLoginInBuffer = false, passwordSent = false;

 private:
  sim::SimShell& s_;
};

TEST_F(AttachTest, ClearPasswordLoginWipesItsBuffer) {
  std::string ws = net.Tree().Read("ws.toml");
  // Inserted in front of the volumes line of FS2, so that the setting falls into that server's
  // table. At the end of the file it would belong to whichever table comes last.
  ws.insert(ws.find("volumes = { SYS = \"fs2/sys\" }"), "encrypted_login = false\n");
  net.Tree().Write("ws.toml", ws);
  Start();
  // Comes after Start, which sets another password for this user.
  net.SetPassword("FS2", "TESSIMAL", "SECRET");
  SpyShell spy(net.Shell());
  // A copy of the current platform with just the shell exchanged; the services are then started
  // again on top of it.
  Platform p = Sys();
  p.shell = &spy;
  SetPlatform(p);
  StartNetServices();
  ASSERT_TRUE(AttachAndLogin("FS2", "TESSIMAL", "SECRET"));
  EXPECT_TRUE(spy.clearLoginInBuffer);
  EXPECT_TRUE(spy.passwordSent);
  // The two flags show that the password was in this very buffer, so zeros now mean that it was
  // wiped and not that it was never used.
  EXPECT_TRUE(std::all_of(ClearLoginRequest.begin(), ClearLoginRequest.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(net.LoggedIn("FS2"), "TESSIMAL");
  DetachServer("FS2");
  // The login with a clear password must also give the slot back when it is refused.
  EXPECT_FALSE(AttachAndLogin("FS2", "TESSIMAL", "WRONG"));
  EXPECT_EQ(net.Shell().SlotOf("FS2"), 0);
}

// The server side of the keyed login, with requests built by hand.
class KeyedLoginTest : public AttachTest {
 protected:
  // Ends with FS2 attached and nobody logged in, a state AttachAndLogin does not leave behind. The
  // full login at the start proves that the account works. The table entry is then made by hand,
  // address first, because AttachServer needs it in place.
  void SetUp() override {
    Start();
    ASSERT_TRUE(AttachAndLogin("FS2", "TESSIMAL", "KELVO"));
    DetachServer("FS2");
    ServerAddress a;
    ASSERT_TRUE(GetServerAddress("FS2", a));
    InsertConnection("FS2", a);
    ASSERT_TRUE(AttachServer("FS2"));
  }
  // The key is the return value, so the completion code goes out through the parameter.
  LoginKey GetKey(uint8_t& code) {
    ncp::Request req(ncp::Request::Kind::Ncp, 0x17);
    LoginKey key{};
    code = ServerNcpRequest(0x17, "FS2", req.Span(), key);
    return key;
  }
  uint8_t KeyedLogin(const LoginAnswer& answer) {
    ncp::Request req(ncp::Request::Kind::Ncp, 0x18);
    // The order of the fields matters: answer, object type 1 for a user, name. The password itself
    // is not part of the request.
    req.Bytes(answer).WordHiLo(1).Text("TESSIMAL");
    return ServerNcpRequest(0x17, "FS2", req.Span(), {});
  }
  LoginAnswer AnswerFor(const LoginKey& key, std::string_view password) {
    // The object id goes into the hash, so it must be the one this user has on FS2. With another
    // id even the right password would give a wrong answer.
    const uint8_t id[4] = {0x0A, 0, 0, 0x11};
    return LoginKeyAnswer(HashPassword(id, password), key);
  }
};

TEST_F(KeyedLoginTest, AKeyServesOneAttemptOnly) {
  // Starts at 1, so that the check for 0 cannot pass unless GetKey has set it.
  uint8_t code = 1;
  LoginKey key = GetKey(code);
  ASSERT_EQ(code, 0);
  LoginAnswer answer = AnswerFor(key, "KELVO");
  EXPECT_EQ(KeyedLogin(answer), 0);
  EXPECT_EQ(net.LoggedIn("FS2"), "TESSIMAL");
  // The first login used up the key, so the same answer no longer counts. The refused attempt also
  // ends the login that was there.
  EXPECT_NE(KeyedLogin(answer), 0);  // replayed
  EXPECT_EQ(net.LoggedIn("FS2"), "");
  LoginKey again = GetKey(code);
  EXPECT_NE(again, key);
}

TEST_F(KeyedLoginTest, AKeyWithEqualHalvesIsNeverHandedOut) {
  int calls = 0;
  // The first key offered has equal halves, 9999 and 9999. The server must drop it and draw again,
  // so the client gets 1 to 8.
  net.Server("FS2").SetLoginKeySource([&calls] {
    ++calls;
    return calls == 1 ? LoginKey{9, 9, 9, 9, 9, 9, 9, 9} : LoginKey{1, 2, 3, 4, 5, 6, 7, 8};
  });
  uint8_t code = 1;
  LoginKey key = GetKey(code);
  EXPECT_EQ(key, (LoginKey{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_NE(KeyedLogin(LoginAnswer{}), 0);  // the answer every password gives to 9999 9999
}

TEST_F(KeyedLoginTest, AServerOfferingKeyedLoginRefusesClearPasswords) {
  ncp::Request req(ncp::Request::Kind::Service, 0x14);
  // The password is the right one, so the refusal concerns the way it is sent.
  req.WordHiLo(1).Text("TESSIMAL").Text("KELVO");
  std::vector<uint8_t> reply = ncp::ServiceReply(0);
  EXPECT_NE(ServerRequest(nwshell::BinderyServices, "FS2", req.Span(), reply), 0);
  EXPECT_EQ(net.LoggedIn("FS2"), "");
}

}  // namespace
}  // namespace tq
