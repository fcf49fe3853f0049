// Debian's chromium-headless-shell on the pages of a running tarvix-printer-app:
// the page's DOM once the browser has loaded it, or a screenshot of it.
#pragma once

#include <string>
#include <vector>

#include "App/AppHarness.h"

namespace app_test {

// The browser program ("" when it is not installed).
std::string BrowserPath();

// Why a test of the server's web pages cannot run here, "" when it can: the
// application or curl is missing, or (with `browser`) the browser.
std::string WebTestsMissing(bool browser);

// Runs the browser on a page of the server (`path` as in AppServer::WebUrl) with
// further switches (`--dump-dom`, `--screenshot=FILE`, `--accept-lang=de`). The
// browser keeps its profile in the server's folder; as root it runs only
// without its sandbox. A hung browser is ended after a minute.
ProgramRun RunBrowser(const AppServer& app, const std::string& path,
                      const std::vector<std::string>& switches);

// The page's DOM (`--dump-dom`), without the browser's own messages; a failed
// run fails the test.
std::string PageDom(const AppServer& app, const std::string& path,
                    const std::vector<std::string>& switches = {});

}  // namespace app_test
