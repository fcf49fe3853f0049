// Driver roots for the tests: the one the build generates (<build>/data/, every
// model's masks and colour profiles) and private ones in a temporary folder that
// a test fills with the model folders, masks and profiles it wants, laid out as
// the filter reads them (<root>/<Model>Driver/Filter/).
#pragma once

#include <string>
#include <vector>

#include "support/TestSupport.h"

class JobInfo;
class xImage;

namespace tvcp_test {

// The build tree's driver root, with a trailing slash.
std::string BuiltDriverRoot();
// A model's folder under a driver root ("T510CDriver/Filter/"); the default
// model's for a number outside the family, as the filter reads the PPD's.
std::string ModelFolder(int model);

// A private driver root, exported as TVCP_DRIVER_ROOT for the object's lifetime
// (the previous value comes back on destruction) so that the card pipeline in the
// test process reads it; runs of the filter are given root() through
// FilterArgs::driverRoot. Removed with its contents on destruction.
class DriverRoot {
  public:
    // An empty root.
    DriverRoot();
    // A root with the folder of `model`, which AddMask writes into.
    explicit DriverRoot(int model);
    ~DriverRoot();
    DriverRoot(DriverRoot const&) = delete;
    DriverRoot& operator=(DriverRoot const&) = delete;

    // The root, with a trailing slash.
    const std::string& root() const { return m_root; }
    // The folder of a model, or of a job's model (JobInfo::ConfigFolder under
    // this root), created when missing.
    std::string Folder(int model) const;
    std::string Folder(const JobInfo& info) const;
    // Writes `mask` as bitmap `name` into the job's model folder.
    bool WriteMask(const JobInfo& info, const std::string& name, const xImage& mask) const;
    // A width x height 8-bit gray mask `name` in the folder of the constructor's
    // model: white (255) with a black (0) band of rows [y0, y1).
    void AddMask(const std::string& name, unsigned width, unsigned height, unsigned y0,
                 unsigned y1) const;
    // Copies the named files of the build's folder of `model` (all its files when
    // `files` is empty) into the model's folder here. A file the build did not
    // generate fails the test; false then.
    bool CopyBuilt(int model, const std::vector<std::string>& files = {}) const;

  private:
    TempDir m_dir;
    std::string m_root;
    int m_model = 0;
    bool m_hadOld = false;
    std::string m_old;
};

}  // namespace tvcp_test
