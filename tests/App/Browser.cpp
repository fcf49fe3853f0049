#include "App/Browser.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace app_test {

std::string BrowserPath() {
    for (const char* path :
         {"/usr/bin/chromium-headless-shell", "/usr/lib/chromium/chromium-headless-shell"})
        if (access(path, X_OK) == 0) return path;
    return FindProgram("chromium-headless-shell");
}

std::string WebTestsMissing(bool browser) {
    std::string why = AppServer::Unavailable();
    if (!why.empty()) return why;
    if (browser && BrowserPath().empty()) return "chromium-headless-shell is not installed";
    if (FindProgram("curl").empty()) return "curl is not installed";
    return std::string();
}

ProgramRun RunBrowser(const AppServer& app, const std::string& path,
                      const std::vector<std::string>& switches) {
    std::vector<std::string> argv;
    std::string timeout = FindProgram("timeout");
    if (!timeout.empty()) argv = {timeout, "60"};
    // The browser reaches nothing but the server: its own background traffic
    // would only wait on this machine's closed network. A virtual time budget
    // makes it wait until the page and everything it loads have arrived before
    // it dumps or takes the picture (without one, a slow image on a busy
    // machine can be missing from the screenshot).
    argv.insert(argv.end(),
                {BrowserPath(), "--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--virtual-time-budget=30000", "--user-data-dir=" + app.file("browser")});
    if (geteuid() == 0) argv.push_back("--no-sandbox");
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.push_back(app.WebUrl(path));
    return RunProgram(argv, {"HOME=" + app.folder()});
}

std::string PageDom(const AppServer& app, const std::string& path,
                    const std::vector<std::string>& switches) {
    std::vector<std::string> all = switches;
    all.push_back("--dump-dom");
    ProgramRun run = RunBrowser(app, path, all);
    EXPECT_EQ(run.status, 0) << run.out;
    // The DOM is the standard output; the browser's own messages go to
    // standard error, which RunProgram mixes in, before and after it.
    size_t start = run.out.find("<html");
    size_t end = run.out.rfind("</html>");
    if (start == std::string::npos || end == std::string::npos) return run.out;
    return run.out.substr(start, end + 7 - start);
}

}  // namespace app_test
