/*
 * Builds throwaway driver roots and points TVCP_DRIVER_ROOT at them while the object lives.
 * Folder() is the common path: the writing and copying methods go through it, so a model's folder
 * exists before a file is put there. The environment variable belongs to the whole process, so
 * objects with overlapping lifetimes must be destroyed in reverse order of creation to bring back
 * the right value.
 */
#include "support/DriverRoot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Image/ximage.h"
#include "Job/JobInfo.h"
#include "Job/PrinterModel.h"

namespace tvcp_test {

std::string BuiltDriverRoot() {
    return std::string(TVCP_BINARY_DIR) + "/data/";
}

std::string ModelFolder(int model) {
    return PrinterModelOrDefault(model).folder;
}

DriverRoot::DriverRoot() : m_root(m_dir.path() + "/") {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    // m_hadOld keeps an unset variable apart from an empty one.
    const char* old = std::getenv("TVCP_DRIVER_ROOT");
    m_hadOld = old != nullptr;
    if (m_hadOld) m_old = old;
    setenv("TVCP_DRIVER_ROOT", m_root.c_str(), 1);
}

DriverRoot::DriverRoot(int model) : DriverRoot() {
    m_model = model;
    Folder(model);
}

DriverRoot::~DriverRoot() {
    if (m_hadOld)
        setenv("TVCP_DRIVER_ROOT", m_old.c_str(), 1);
    else
        unsetenv("TVCP_DRIVER_ROOT");
}

std::string DriverRoot::Folder(int model) const {
    const std::string folder = m_root + ModelFolder(model);
    // Creates one level per slash after the root: "T510CDriver/Filter/" makes T510CDriver, then
    // T510CDriver/Filter. The results of mkdir are ignored, so levels that exist already do no
    // harm.
    for (size_t slash = m_root.size(); (slash = folder.find('/', slash)) != std::string::npos;
         ++slash)
        ::mkdir(folder.substr(0, slash).c_str(), 0755);
    return folder;
}

std::string DriverRoot::Folder(const JobInfo& info) const {
    return Folder(info.Model().number);
}

bool DriverRoot::WriteMask(const JobInfo& info, const std::string& name, const xImage& mask) const {
    return mask.SaveBmp((Folder(info) + name).c_str());
}

void DriverRoot::AddMask(const std::string& name, unsigned width, unsigned height, unsigned y0,
                         unsigned y1) const {
    xImage mask;
    ASSERT_TRUE(mask.Create(width, height, 8));
    mask.SetGrayPalette();
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = mask.GetScanLine((int)y);
        std::fill(row, row + width, (y >= y0 && y < y1) ? 0 : 255);
    }
    ASSERT_TRUE(mask.SaveBmp((Folder(m_model) + name).c_str()));
}

bool DriverRoot::CopyBuilt(int model, const std::vector<std::string>& files) const {
    namespace fs = std::filesystem;
    const std::string from = BuiltDriverRoot() + ModelFolder(model);
    const std::string to = Folder(model);
    std::vector<std::string> names = files;
    std::error_code error;
    // With an error_code the iterator does not throw on a missing folder; names stays empty and
    // the check below reports it.
    if (names.empty())
        for (const fs::directory_entry& e : fs::directory_iterator(from, error))
            names.push_back(e.path().filename().string());
    if (names.empty()) {
        ADD_FAILURE() << from << " was not generated";
        return false;
    }
    for (const std::string& name : names) {
        if (!fs::is_regular_file(from + name) ||
            !fs::copy_file(from + name, to + name, fs::copy_options::overwrite_existing, error)) {
            ADD_FAILURE() << from + name << " was not generated, or cannot be copied";
            return false;
        }
    }
    return true;
}

}  // namespace tvcp_test
