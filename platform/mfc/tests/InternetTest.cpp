/*
 * Runs the HTTP client classes against a server inside the test process. A session gives a
 * connection, the connection gives a file for each request, and the server's handler answers while
 * the requests are recorded, so both what the client reads and what it sent can be compared. The
 * second test blocks a read on an answer that stays incomplete and ends it by closing the file
 * from another thread.
 */
#include "platform/mfc/AfxInet.h"

#include "testing/HttpTestServer.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

using namespace zolv::testing;
using zolv::testing::ReadFileBytes;

TEST(CHttpFile, PostsExactlyWhatItIsGivenAndReadsTheAnswer) {
    HttpTestServer server([](const HttpTestRequest& r, HttpTestConnection& c) {
        if (r.target == "/auth")
            c.Send(HttpResponse(407, "Proxy Authentication Required", {}, ""));
        else
            c.Send(HttpResponse(200, "OK", {"Content-Type: text/plain"}, "line one\r\nline two"));
    });
    CInternetSession session(u"Karaline", 1, INTERNET_OPEN_TYPE_DIRECT);
    // Declared after the session, so it is destroyed before it; the files in the blocks below go
    // earlier still.
    std::unique_ptr<CHttpConnection> connection(
        session.GetHttpConnection(u"127.0.0.1", INTERNET_PORT(server.Port())));
    {
        std::unique_ptr<CHttpFile> file(
            connection->OpenRequest(CHttpConnection::HTTP_VERB_POST, u"/serval.asp", nullptr, 1, nullptr,
                                    nullptr, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE));
        EXPECT_TRUE(file->AddRequestHeaders(u"Content-Type: application/x-www-form-urlencoded\r\n"));
        char body[] = "song=%E6%AD%8C&artist=A";
        // The array holds 24 bytes with its terminator. One is taken off, which gives the 23 that
        // the Content-Length below must show.
        EXPECT_TRUE(file->SendRequest(nullptr, 0, body, DWORD(sizeof body - 1)));
        DWORD status = 0;
        EXPECT_TRUE(file->QueryInfoStatusCode(status));
        EXPECT_EQ(status, 200u);
        CString line;
        std::vector<std::u16string> lines;
        // The line end is cut off, and the second line is returned although the answer stops
        // without one.
        while (file->ReadString(line))
            lines.push_back(line.Str());
        EXPECT_EQ(lines, (std::vector<std::u16string>{u"line one", u"line two"}));
    }
    {
        std::unique_ptr<CHttpFile> file(connection->OpenRequest(u"GET", u"/auth"));
        // A 407 is an answer like others here: sending does not throw, and the status can be read
        // afterwards.
        file->SendRequest();
        DWORD status = 0;
        EXPECT_TRUE(file->QueryInfoStatusCode(status));
        EXPECT_EQ(status, 407u);
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The whole head is compared, so the order counts too: Host, the session's name as User-Agent,
    // the added header, then the length.
    EXPECT_EQ(requests[0].head,
              "POST /serval.asp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                  "\r\nUser-Agent: Karaline\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: 23\r\n");
    EXPECT_EQ(requests[0].body, "song=%E6%AD%8C&artist=A");
}

TEST(CHttpFile, CloseFromAnotherThreadEndsAStalledRead) {
    // Declared before the server, whose handler refers to it, so that it is destroyed after the
    // server.
    TestLatch release;
    HttpTestServer server([&](const HttpTestRequest&, HttpTestConnection& c) {
        // The head promises 1000 bytes and 5 follow. The first read returns those 5 without
        // waiting to fill its buffer; the second has nothing to return and waits.
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nbegin");
        release.Wait(60000);
    });
    CInternetSession session(nullptr, 1, INTERNET_OPEN_TYPE_DIRECT);
    std::unique_ptr<CHttpConnection> connection(
        session.GetHttpConnection(u"127.0.0.1", INTERNET_PORT(server.Port())));
    std::unique_ptr<CHttpFile> file(connection->OpenRequest(u"GET", u"/slow"));
    file->SendRequest();
    char buf[64];
    EXPECT_EQ(file->Read(buf, 64), 5u);
    DWORD error = 0;
    // Zero until the reader has stored its id, which the loop below takes as "not there yet".
    std::atomic<pid_t> tid{0};
    std::thread reader([&] {
        tid = ::gettid();
        try {
            file->Read(buf, 64);
        } catch (CInternetException* e) {
            error = e->m_dwError;
            e->Delete();
        }
    });
    // Closed once the reader waits in poll (its system call says so).
    bool waiting = false;
    for (int i = 0; i < 60000 && !waiting; ++i) {
        const pid_t t = tid.load();
        // On Linux this file starts with the number of the system call the thread is blocked in.
        const std::string call = t ? ReadFileBytes("/proc/self/task/" + std::to_string(t) + "/syscall") : "";
        // These are poll and ppoll on x86-64. The space after the number keeps "7 " from matching
        // a longer number such as "72 ".
        waiting = call.rfind("7 ", 0) == 0 || call.rfind("271 ", 0) == 0;
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(waiting);
    file->Close();
    // The join also makes the reader's plain write to `error` visible here.
    reader.join();
    EXPECT_EQ(error, ERROR_INTERNET_OPERATION_CANCELLED);
    // Lets the handler return now; otherwise it would hold its connection until its own wait runs
    // out.
    release.Open();
}
