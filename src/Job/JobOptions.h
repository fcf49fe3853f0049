// Where a job's option choices come from. The filter reads them from its PPD
// (the choices CUPS marked, else the PPD's defaults); the Printer Application
// from the IPP job and printer attributes, given as plain keyword -> value pairs.
// Both feed JobInfo::Initialize, which applies the ranges and defaults of the one
// option table (JobOptionTable.h), so an unknown or out-of-range value is treated
// alike whatever the front end.
#pragma once

#include <cups/ppd.h>

#include <map>
#include <string>

class JobOptions {
  public:
    virtual ~JobOptions() = default;
    // Integer at the start of the option's choice code, read as atoi does it
    // (leading white space, optional sign, digits; 0 without digits, clamped to
    // the int range); -1 when the option is absent.
    virtual int Choice(const char* keyword) const = 0;
    // Model number of the printer (the PPD's cupsModelNumber), 0 when unknown.
    virtual int ModelNumber() const = 0;
    // What the settings are read from, named in the first line of the job log.
    virtual const void* Origin() const = 0;

    // atoi's reading of a choice code, clamped to the int range; 0 for null.
    static int ParseCode(const char* code);
};

// The PPD's marked choice of each option, else its default choice.
class PpdJobOptions : public JobOptions {
  public:
    explicit PpdJobOptions(ppd_file_t* ppd) : m_ppd(ppd) {}
    int Choice(const char* keyword) const override;
    int ModelNumber() const override;
    const void* Origin() const override { return m_ppd; }

  private:
    ppd_file_t* m_ppd;
};

// Choice codes given by keyword, for the Printer Application and tests. A keyword
// that was never set is absent; a value is read as a PPD choice code would be.
class MapJobOptions : public JobOptions {
  public:
    explicit MapJobOptions(int modelNumber = 0) : m_model(modelNumber) {}
    void Set(const std::string& keyword, const std::string& code) { m_codes[keyword] = code; }
    void Set(const std::string& keyword, int code) { m_codes[keyword] = std::to_string(code); }
    void Erase(const std::string& keyword) { m_codes.erase(keyword); }
    void SetModelNumber(int modelNumber) { m_model = modelNumber; }
    const std::map<std::string, std::string>& Codes() const { return m_codes; }

    int Choice(const char* keyword) const override;
    int ModelNumber() const override { return m_model; }
    const void* Origin() const override { return this; }

  private:
    int m_model;
    std::map<std::string, std::string> m_codes;
};
