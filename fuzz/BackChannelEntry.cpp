// Printer replies through the back channel: acknowledgements of confirmed commands
// and status replies, read by the command channel and the status reader.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "Command/CmdHandler.h"
#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "Status/StatusHandler.h"

namespace tvcp_fuzz {

int FuzzBackChannel(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    UsePrivateLogDir();
    const uint8_t choice = data[0];
    // Every reply is in the pipe before the first read, then the end of file: a
    // read never waits for the channel's time-out.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) abort();
    for (int& fd : fds) {  // off fd 3, which the read end is about to be put on
        int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        close(fd);
        fd = high;
        if (fd < 0) abort();
    }
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    size_t rest = size - 1;
    const uint8_t* p = data + 1;
    while (rest > 0) {
        ssize_t n = write(fds[1], p, rest);
        if (n <= 0) break;  // more than the pipe holds: the rest is not sent
        p += n;
        rest -= size_t(n);
    }
    close(fds[1]);

    NoPause noPause;
    Redirect out(1);
    Redirect back(3, fds[0]);
    close(fds[0]);
    {
        // Every input is a job of its own: no failure, state or cancel of an input
        // before carries over.
        JobContext job;
        JobContext::Scope use(job);
        CmdHandler channel((choice & 1) ? PRINTER_TC4900 : PRINTER_T510C, nullptr, job);
        StatusHandler status(job);
        status.SetCmdHandler(&channel);
        // A job's order of exchanges, from the first status wait to the eject; the
        // choice byte starts it at another step and says whether to stop at the first
        // failure, as the card sequences do.
        const bool stopAtFailure = (choice & 2) != 0;
        const int first = (choice >> 2) % 8;
        for (int step = first; step < first + 16; ++step) {
            bool ok = true;
            switch (step % 8) {
                case 0:
                    ok = status.Check();
                    break;
                case 1:
                    ok = channel.wrFeedCard(true, SEND_CARD_TYPE_DEFAULT);
                    break;
                case 2:
                    ok = channel.wrSetYMC(0, 0, 1016, 648, DPI_300x300, true);
                    break;
                case 3: {
                    static const unsigned char kPanel[64] = {1, 2, 3};
                    ok = channel.wrColor("Yellow", 16, 4, 0, RBN_YMCKO, kPanel, sizeof(kPanel),
                                         true, PRINT_TYPE_NORMAL, PRINT_SIDE_DEFAULT, false, 0, 0);
                    break;
                }
                case 4:
                    ok = status.GetStatus();
                    if (ok) {
                        (void)status.HasError();
                        (void)status.HasWarning();
                        (void)status.IsBufEnough();
                        (void)status.MainStatus();
                    }
                    break;
                case 5:
                    ok = channel.wrReverseCard(true, 0);
                    break;
                case 6:
                    ok = channel.wrRWEnter(true) && channel.wrRWLeave(true);
                    break;
                default:
                    ok = channel.wrOutCard(true);
                    break;
            }
            if (!ok && stopAtFailure) break;
        }
    }
    return 0;
}

}  // namespace tvcp_fuzz
