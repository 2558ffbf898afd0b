// Beside this program lies a socket library without "WSAStartup".
#include <gtest/gtest.h>

#include "core/IdException.h"
#include "socket/IdStack.h"
#include "socket/IdStackWindows.h"
#include "socket/IdWinsock2.h"

TEST(LibraryWithoutStartUp, IsRefusedAndNotKeptLoaded) {
    for (int attempt = 0; attempt < 2; ++attempt) {   // the second try must load again
        ws2::WSADATA data{};
        try {
            StartSocketLibrary(0x0202, &data);
            FAIL() << "a library without a start-up was accepted";
        } catch (const EIdWS2StubError& error) {
            EXPECT_EQ(error.ErrorTitle(), "Error on call Winsock2 library function WSAStartup");
        }
        EXPECT_FALSE(SocketLibraryLoaded());
    }
    EXPECT_THROW(TIdStackWindows stack, EIdWS2StubError);
    EXPECT_FALSE(SocketLibraryStarted);
}
