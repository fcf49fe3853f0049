// The printer's "Printing Defaults" web page (/<printer>/printing), served by the
// application in place of PAPPL's own. It shows the same fields as PAPPL's page,
// in its style, but checks every posted value against what the printer takes
// before anything is kept: PAPPL 1.3.1's page kept any posted number (Front
// brightness 250 of 0 to 200, answered "Changes saved.") and emptied a default
// posted as "abc", so that the next card printed with a value the printer does
// not take. A post with one bad value shows the page again with a message naming
// the field and what it takes, and changes no default at all.
//
// How the page takes PAPPL's place (measured with PAPPL 1.3.1):
// - The creation callback of papplSystemSetPrinterDrivers runs for every printer,
//   those loaded from the saved state before the system runs as well as those
//   added while it runs, with no lock of the system held, and before PAPPL adds
//   the printer's own pages. A resource added there is the one served: of two
//   resources at one path PAPPL serves the one added first.
// - A resource added after PAPPL's (after the printer exists) is never served,
//   unless PAPPL's is removed first (papplSystemRemoveResource).
// - The system's event callback gets PAPPL_EVENT_PRINTER_CREATED with a lock of
//   the system held: adding a resource from it stops the server for good (the
//   add waits for that lock), and one added from another thread afterwards races
//   with PAPPL's own. So the page is added from the creation callback.
#pragma once

#include <pappl/pappl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TarvixDrivers.h"

// What one request of the page works on: the printer's driver data and driver
// attributes as they are, and, for a post, the changes the fields have taken.
struct DefaultsForm {
    DefaultsForm() = default;
    ~DefaultsForm();
    DefaultsForm(DefaultsForm const&) = delete;
    DefaultsForm& operator=(DefaultsForm const&) = delete;

    pappl_printer_t* printer = nullptr;
    // The printer's driver data; the fields of a post change its defaults.
    pappl_pr_driver_data_t data;
    // The printer's driver attributes: the "-supported" and "-default" values of
    // its vendor attributes.
    ipp_t* attrs = nullptr;
    // The printer's model; null for a driver the application does not know.
    const tarvix::Model* model = nullptr;
    // Vendor defaults a post sets: name and IPP value ("tarvix-ribbon", "k").
    std::vector<std::pair<std::string, std::string>> vendor;
    // Settings kept outside the driver data, done once every posted value has
    // passed and the driver defaults are set; false when one could not be kept.
    std::vector<std::function<bool()>> keep;
};

// One row of the page's table.
struct DefaultsField {
    // The form field's name (the IPP attribute it sets, such as "sides").
    std::string name;
    // The key of its label in the strings (shown with a colon after it).
    std::string label;
    // Whether the printer has the row (unset: every printer).
    std::function<bool(const DefaultsForm&)> shown;
    // Writes the row's cell: its inputs showing the printer's current value.
    std::function<void(pappl_client_t*, const DefaultsForm&)> cell;
    // Takes the posted value (null when the form has none) into the form's
    // changes; false with `problem` naming the field and the values it takes.
    // Unset for a row that only shows something.
    std::function<bool(pappl_client_t*, DefaultsForm&, const char* value, std::string* problem)>
        take;
};

class DefaultsPage {
  public:
    // PAPPL's printer creation callback: serves the page of the printer.
    static void PrinterCreated(pappl_printer_t* printer, void* data);

    // Adds a row to the page of every printer, after the rows of PAPPL's page
    // (called before the system runs).
    static void AddField(DefaultsField field);

    // The rows of a printer's page, in order.
    static std::vector<DefaultsField> Fields(const DefaultsForm& form);
};
