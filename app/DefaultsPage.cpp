/*
 * Builds the web page that shows a printer's defaults as form fields and saves what is posted
 * back. Each field is a bundle of closures over a DefaultsForm: shown decides whether it appears,
 * cell writes its HTML, take checks a posted value and writes it into the form. Serve finds the
 * printer by the request's path, lets Post handle a submission, then loads a fresh form and draws
 * it. Post loads its own form, so takers change only that copy until every field has passed. Page
 * and submission both get their fields from DefaultsPage::Fields.
 */
#include "DefaultsPage.h"

#include <cups/cups.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// --- strings ---------------------------------------------------------------

std::string Loc(pappl_client_t* client, const std::string& key) {
    // A string with no translation comes back equal to its key. ValueLabel and MediaField compare
    // the result with the key to detect that, so this must not return a marker or an empty text
    // instead.
    const char* text = papplClientGetLocString(client, key.c_str());
    return text ? text : key;
}

// The label of a keyword of a vendor attribute ("tarvix-ribbon.k"); one the
// strings do not name is shown as PAPPL's page shows it, with a capital first
// letter ("auto" as "Auto").
std::string ValueLabel(pappl_client_t* client, const std::string& name, const std::string& value) {
    const std::string key = name + "." + value;
    std::string text = Loc(client, key);
    // Equal texts mean the strings have no entry for "name.value", and the bare keyword is used
    // from here on.
    if (text != key) return text;
    text = value;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char holds for bytes above 127.
    if (!text.empty()) text[0] = (char)std::toupper((unsigned char)text[0]);
    return text;
}

// Looks the message up by its English text, which is also the printf format. The arguments are all
// passed as strings, so a key and its translations may hold only %s, and no more than three of
// them; unused arguments are ignored.
std::string Format(pappl_client_t* client, const char* key, const std::string& a,
                   const std::string& b = std::string(), const std::string& c = std::string()) {
    // A longer message is cut to 2047 bytes, which can happen when a field takes very many values.
    char buffer[2048];
    if (pappl_loc_t* loc = papplClientGetLoc(client))
        papplLocFormatString(loc, buffer, sizeof(buffer), key, a.c_str(), b.c_str(), c.c_str());
    else
        std::snprintf(buffer, sizeof(buffer), key, a.c_str(), b.c_str(), c.c_str());
    return buffer;
}

// Items of a message joined with a separator (", ", " or ").
std::string Join(pappl_client_t* client, const std::vector<std::string>& items,
                 const char* separator) {
    std::string text;
    // The separator is translated too, so " or " follows the language of the page. It goes in
    // front of an item only once the text has something in it, so one item comes back alone and an
    // empty list gives "".
    for (const std::string& item : items)
        text += (text.empty() ? "" : Loc(client, separator)) + item;
    return text;
}

// The readable names of choices, each in quotes: some hold commas themselves.
std::string Names(pappl_client_t* client, const std::vector<std::string>& labels) {
    std::vector<std::string> quoted;
    for (const std::string& label : labels) quoted.push_back("\"" + label + "\"");
    return Join(client, quoted, ", ");
}

// The message for a posted value the printer does not take: the field, the
// value and what the field takes.
std::string Problem(pappl_client_t* client, const std::string& label, const char* value,
                    const std::string& allowed) {
    // The posted value goes in as an argument and not as part of the format, so a percent sign in
    // it is printed as it is.
    return Format(client, "%s: \"%s\" is not a value the printer takes; it takes %s.",
                  Loc(client, label), value, allowed);
}

// --- fields PAPPL's page shows ----------------------------------------------

// One choice of such a field: its value in the driver data, the keyword posted
// for it, and the key of its label (the same keys as PAPPL's page).
struct Choice {
    // An enum value or a single bit of a mask, depending on the field; the list's current, set and
    // offers functions all work on this same number.
    int value;
    const char* keyword;
    const char* label;
};

// How the choices are drawn: radio buttons with text, radio buttons with a picture, or a drop-down
// list.
enum class Style { Radio, Images, Select };

// Describes one field as data, so that ChoiceField can build any of them with the same code. The
// function pointers take lambdas without captures; they reach the printer's state only through the
// driver data passed in.
struct ChoiceList {
    // The name of the form input, which is also the key under which Post looks up the posted
    // value.
    const char* name;
    const char* label;
    Style style;
    std::vector<Choice> choices;
    // Reads the default from the driver data as an int, to be compared with Choice::value.
    int (*current)(const pappl_pr_driver_data_t&);
    // Writes a chosen value back into the driver data, cast to the member's own type. It checks
    // nothing: the caller passes only values from the offered choices.
    void (*set)(pappl_pr_driver_data_t&, int);
    // Whether the printer offers a choice; null: every choice.
    bool (*offers)(const pappl_pr_driver_data_t&, int value);
    // Whether the printer shows the field; null: always.
    bool (*shown)(const pappl_pr_driver_data_t&);
};

// A small picture of a card in each orientation: its shape, and the letter on it
// turned the way the page's top goes.
std::string OrientationPicture(int orientation) {
    // The width and height of the card inside a 24 by 24 picture, and the clockwise turn of the
    // letter in degrees. At 270 the top of the letter points left, at 90 it points right.
    struct Shape {
        int value, w, h, turn;
        const char* letter;
    } shapes[] = {{IPP_ORIENT_PORTRAIT, 16, 22, 0, "A"},
                  {IPP_ORIENT_LANDSCAPE, 22, 16, 270, "A"},
                  {IPP_ORIENT_REVERSE_LANDSCAPE, 22, 16, 90, "A"},
                  {IPP_ORIENT_REVERSE_PORTRAIT, 16, 22, 180, "A"},
                  {IPP_ORIENT_NONE, 16, 22, 0, "?"}};
    for (const Shape& s : shapes) {
        if (s.value != orientation) continue;
        char svg[1024];
        // A doubled percent sign leaves a single one, so %%3c becomes %3c, the URL escape for "<"
        // inside the data address. The card is centred by halving the space left over: a portrait
        // card of 16 by 22 starts at x = 4, y = 1.
        std::snprintf(svg, sizeof(svg),
                      "data:image/svg+xml,%%3csvg xmlns='http://www.w3.org/2000/svg' width='24' "
                      "height='24' viewBox='0 0 24 24'%%3e%%3crect x='%d' y='%d' width='%d' "
                      "height='%d' rx='2' fill='rgba(255,255,255,.5)' stroke='currentColor'/%%3e"
                      "%%3ctext x='12' y='12' font-size='13' text-anchor='middle' "
                      "dominant-baseline='central' fill='currentColor' "
                      "transform='rotate(%d 12 12)'%%3e%s%%3c/text%%3e%%3c/svg%%3e",
                      (24 - s.w) / 2, (24 - s.h) / 2, s.w, s.h, s.turn, s.letter);
        return svg;
    }
    // An orientation that is not in the table gets no picture; the label is still there as the
    // image's alt text.
    return std::string();
}

// True when any bit besides one-sided is set in the supported sides. A printer that prints only
// one side would have a single choice, so the field is hidden for it.
bool Duplex(const pappl_pr_driver_data_t& d) {
    return (d.sides_supported & ~PAPPL_SIDES_ONE_SIDED) != 0;
}

// Print quality changes the card only where "high" prints at 300 x 600 dpi (the
// models whose resolutions list it); draft prints as normal everywhere.
bool TallResolution(const pappl_pr_driver_data_t& d) {
    // Compares the two directions of each resolution: 300 x 600 counts as tall, 300 x 300 and 600
    // x 600 do not.
    for (int i = 0; i < d.num_resolution; ++i)
        if (d.y_resolution[i] > d.x_resolution[i]) return true;
    return false;
}

// The table of choice fields, in the order the page shows them. The last four entries of each row
// are current, set, offers and shown. To add a field, add a row here; ChoiceField needs no change.
const std::vector<ChoiceList>& ChoiceLists() {
    using D = pappl_pr_driver_data_t;
    // Static because the fields built from it keep pointers to its rows and choices. The vector
    // must not be changed after it is built, or those pointers would dangle.
    static const std::vector<ChoiceList> lists = {
        {"orientation-requested",
         "Orientation",
         Style::Images,
         {{IPP_ORIENT_PORTRAIT, "3", "Portrait"},
          {IPP_ORIENT_LANDSCAPE, "4", "Landscape"},
          {IPP_ORIENT_REVERSE_LANDSCAPE, "5", "Reverse Landscape"},
          {IPP_ORIENT_REVERSE_PORTRAIT, "6", "Reverse Portrait"},
          {IPP_ORIENT_NONE, "7", "Auto"}},
         [](const D& d) { return (int)d.orient_default; },
         [](D& d, int v) { d.orient_default = (ipp_orient_t)v; },
         nullptr,
         nullptr},
        {"print-color-mode",
         "Print Mode",
         Style::Radio,
         {{PAPPL_COLOR_MODE_AUTO, "auto", "Automatic"},
          {PAPPL_COLOR_MODE_AUTO_MONOCHROME, "auto-monochrome", "Auto Monochrome"},
          {PAPPL_COLOR_MODE_BI_LEVEL, "bi-level", "B&W"},
          {PAPPL_COLOR_MODE_COLOR, "color", "Color"},
          {PAPPL_COLOR_MODE_MONOCHROME, "monochrome", "Monochrome"},
          {PAPPL_COLOR_MODE_PROCESS_MONOCHROME, "process-monochrome", "Process Monochrome"}},
         [](const D& d) { return (int)d.color_default; },
         [](D& d, int v) { d.color_default = (pappl_color_mode_t)v; },
         [](const D& d, int v) { return (d.color_supported & v) != 0; },
         nullptr},
        {"sides",
         "2-Sided Printing",
         Style::Radio,
         {{PAPPL_SIDES_ONE_SIDED, "one-sided", "Off"},
          {PAPPL_SIDES_TWO_SIDED_LONG_EDGE, "two-sided-long-edge", "On (portrait)"},
          {PAPPL_SIDES_TWO_SIDED_SHORT_EDGE, "two-sided-short-edge", "On (landscape)"}},
         [](const D& d) { return (int)d.sides_default; },
         [](D& d, int v) { d.sides_default = (pappl_sides_t)v; },
         [](const D& d, int v) { return (d.sides_supported & v) != 0; },
         Duplex},
        {"print-quality",
         "Print Quality",
         Style::Radio,
         {{IPP_QUALITY_DRAFT, "draft", "Draft"},
          {IPP_QUALITY_NORMAL, "normal", "Normal"},
          {IPP_QUALITY_HIGH, "high", "High"}},
         [](const D& d) { return (int)d.quality_default; },
         [](D& d, int v) { d.quality_default = (ipp_quality_t)v; },
         [](const D&, int v) { return v != IPP_QUALITY_DRAFT; },
         TallResolution},
        {"print-content-optimize",
         "Optimize For",
         Style::Select,
         {{PAPPL_CONTENT_AUTO, "auto", "Automatic"},
          {PAPPL_CONTENT_GRAPHIC, "graphic", "Graphics"},
          {PAPPL_CONTENT_PHOTO, "photo", "Photo"},
          {PAPPL_CONTENT_TEXT, "text", "Text"},
          {PAPPL_CONTENT_TEXT_AND_GRAPHIC, "text-and-graphic", "Text and graphics"}},
         [](const D& d) { return (int)d.content_default; },
         [](D& d, int v) { d.content_default = (pappl_content_t)v; },
         nullptr,
         nullptr},
        {"print-scaling",
         "Scaling",
         Style::Select,
         {{PAPPL_SCALING_AUTO, "auto", "Automatic"},
          {PAPPL_SCALING_AUTO_FIT, "auto-fit", "Auto-fit"},
          {PAPPL_SCALING_FILL, "fill", "Fill"},
          {PAPPL_SCALING_FIT, "fit", "Fit"},
          {PAPPL_SCALING_NONE, "none", "None"}},
         [](const D& d) { return (int)d.scaling_default; },
         [](D& d, int v) { d.scaling_default = (pappl_scaling_t)v; },
         nullptr,
         nullptr},
    };
    return lists;
}

// A field whose value is one of a list of choices, each the label of a radio
// button, a picture's radio button or an option of a select.
DefaultsField ChoiceField(const ChoiceList& list) {
    DefaultsField field;
    field.name = list.name;
    field.label = list.label;
    // The closures hold this pointer and not a copy, so the list must outlive the field; the rows
    // of ChoiceLists do.
    const ChoiceList* l = &list;
    // Filters the choices by what the driver data supports. The cell and take both use it, so a
    // value that the page does not offer is also refused when it is posted by other means.
    auto offered = [l](const pappl_pr_driver_data_t& d) {
        std::vector<const Choice*> out;
        for (const Choice& c : l->choices)
            if (!l->offers || l->offers(d, c.value)) out.push_back(&c);
        return out;
    };
    field.shown = [l](const DefaultsForm& form) { return !l->shown || l->shown(form.data); };
    field.cell = [l, offered](pappl_client_t* client, const DefaultsForm& form) {
        // When the current value is not among the offered choices, no radio button is checked. The
        // browser then posts nothing for the group, and take leaves the default as it was.
        const int now = l->current(form.data);
        if (l->style == Style::Select)
            papplClientHTMLPrintf(client, "<select name=\"%s\">", l->name);
        for (const Choice* c : offered(form.data)) {
            const std::string label = Loc(client, c->label);
            const char* checked =
                c->value == now ? (l->style == Style::Select ? " selected" : " checked") : "";
            if (l->style == Style::Select)
                papplClientHTMLPrintf(client, "<option value=\"%s\"%s>%s</option>", c->keyword,
                                      checked, label.c_str());
            else if (l->style == Style::Radio)
                papplClientHTMLPrintf(client,
                                      "<label><input type=\"radio\" name=\"%s\" value=\"%s\"%s> "
                                      "%s</label> ",
                                      l->name, c->keyword, checked, label.c_str());
            else
                papplClientHTMLPrintf(client,
                                      "<label class=\"image\"><input type=\"radio\" name=\"%s\" "
                                      "value=\"%s\"%s> <img src=\"%s\" alt=\"%s\"></label> ",
                                      l->name, c->keyword, checked,
                                      OrientationPicture(c->value).c_str(), label.c_str());
        }
        if (l->style == Style::Select) papplClientHTMLPuts(client, "</select>");
    };
    field.take = [l, offered](pappl_client_t* client, DefaultsForm& form, const char* value,
                              std::string* problem) {
        // Nothing posted for this field means no change, not an error.
        if (!value) return true;
        std::vector<std::string> labels;
        for (const Choice* c : offered(form.data)) {
            // The keyword must match exactly, with case. The label is translated for display and
            // never compared.
            if (std::strcmp(c->keyword, value) == 0) {
                l->set(form.data, c->value);
                return true;
            }
            // Collects the labels of the choices passed over; the message needs them only when
            // none matched, and by then the list is complete.
            labels.push_back(Loc(client, c->label));
        }
        *problem = Problem(client, l->label, value, Names(client, labels));
        return false;
    };
    return field;
}

// The default media, as PAPPL's page shows it, with the way to the media page.
DefaultsField MediaField() {
    // This field has no take, so Post skips it; the link in the cell leads to the page where the
    // media can be changed.
    DefaultsField field;
    field.name = "media";
    field.label = "Media";
    field.cell = [](pappl_client_t* client, const DefaultsForm& form) {
        const pappl_media_col_t& m = form.data.media_default;
        // The size by its name in the strings ("media.<size name>"), else its width
        // and length, as PAPPL's page shows it.
        const std::string key = std::string("media.") + m.size_name;
        // A result that differs from the key means the strings name this size.
        std::string named = Loc(client, key);
        char size[128];
        // Sizes are in hundredths of a millimetre. 21000 by 29700 divides evenly by 100 and is
        // shown as 210x297mm; 8560 by 5398 does not, and is divided by 2540 to give 3.37008 x
        // 2.1252 inches.
        if (named != key)
            std::snprintf(size, sizeof(size), "%s", named.c_str());
        else if (m.size_width % 100 == 0 && m.size_length % 100 == 0)
            std::snprintf(size, sizeof(size), "%dx%dmm", m.size_width / 100, m.size_length / 100);
        else
            std::snprintf(size, sizeof(size), "%g x %g\"", m.size_width / 2540.0,
                          m.size_length / 2540.0);
        std::string details = Loc(client, std::string("media-type.") + m.type);
        // Borderless means that all four margins are zero; a single margin above zero is enough to
        // leave the word out.
        if (m.left_margin == 0 && m.right_margin == 0 && m.top_margin == 0 && m.bottom_margin == 0)
            details += Loc(client, ", ") + Loc(client, "Borderless");
        char media[1024];
        papplPrinterGetPath(form.printer, "media", media, sizeof(media));
        papplClientHTMLPrintf(client, "%s (%s) <a class=\"btn\" href=\"%s\">%s</a>", size,
                              details.c_str(), media, Loc(client, "Configure Media").c_str());
    };
    return field;
}

// Gives "300dpi" for 300 by 300 and "300x600dpi" for 300 by 600. The cell posts this text and take
// compares against it, so both must go on using this one function.
std::string ResolutionKeyword(int x, int y) {
    char text[64];
    if (x == y)
        std::snprintf(text, sizeof(text), "%ddpi", x);
    else
        std::snprintf(text, sizeof(text), "%dx%ddpi", x, y);
    return text;
}

DefaultsField ResolutionField() {
    DefaultsField field;
    field.name = "printer-resolution";
    field.label = "Resolution";
    field.cell = [](pappl_client_t* client, const DefaultsForm& form) {
        const pappl_pr_driver_data_t& d = form.data;
        // With one resolution or none there is nothing to choose: the default is shown as plain
        // text, no input is posted, and take sees null and changes nothing.
        if (d.num_resolution <= 1) {
            papplClientHTMLPrintf(client, "%s",
                                  ResolutionKeyword(d.x_default, d.y_default).c_str());
            return;
        }
        papplClientHTMLPuts(client, "<select name=\"printer-resolution\">");
        for (int i = 0; i < d.num_resolution; ++i) {
            // Both directions have to match, since two resolutions can share one of them, as 300 x
            // 300 and 300 x 600 do.
            bool now = d.x_resolution[i] == d.x_default && d.y_resolution[i] == d.y_default;
            std::string keyword = ResolutionKeyword(d.x_resolution[i], d.y_resolution[i]);
            papplClientHTMLPrintf(client, "<option value=\"%s\"%s>%s</option>", keyword.c_str(),
                                  now ? " selected" : "", keyword.c_str());
        }
        papplClientHTMLPuts(client, "</select>");
    };
    // A copy for the closure to own, because the field itself is moved and copied after this
    // function returns.
    const std::string label = field.label;
    field.take = [label](pappl_client_t* client, DefaultsForm& form, const char* value,
                         std::string* problem) {
        if (!value) return true;
        pappl_pr_driver_data_t& d = form.data;
        std::vector<std::string> offered;
        for (int i = 0; i < d.num_resolution; ++i) {
            // Added before the comparison, so that after a full pass without a match the list
            // holds every resolution for the message.
            offered.push_back(ResolutionKeyword(d.x_resolution[i], d.y_resolution[i]));
            if (offered.back() != value) continue;
            d.x_default = d.x_resolution[i];
            d.y_default = d.y_resolution[i];
            return true;
        }
        *problem = Problem(client, label, value, Names(client, offered));
        return false;
    };
    return field;
}

// --- vendor attributes -------------------------------------------------------

// The row of the application's option table behind a vendor attribute; null for
// one that is not a row (print-rendering-intent) or a driver it does not know.
const JobOptionSpec* TableRow(const DefaultsForm& form, const std::string& name) {
    // Without a known model there is no option table, and VendorField falls back to the
    // "-supported" attribute.
    if (!form.model) return nullptr;
    for (const tarvix::VendorOption& v : tarvix::VendorOptions(*form.model))
        if (name == v.ippName) return &JobOptionRow(v.id);
    return nullptr;
}

// The attribute listing what a vendor option takes, of whatever type; null when the driver has
// none. CUPS's getters accept null and report IPP_TAG_ZERO and a count of 0, so callers need no
// check of their own.
ipp_attribute_t* Supported(const DefaultsForm& form, const std::string& name) {
    return ippFindAttribute(form.attrs, (name + "-supported").c_str(), IPP_TAG_ZERO);
}

// The attribute holding the current default of a vendor option, or null. It belongs to form.attrs,
// as the one from Supported does, and must not be used after the form is gone.
ipp_attribute_t* Default(const DefaultsForm& form, const std::string& name) {
    return ippFindAttribute(form.attrs, (name + "-default").c_str(), IPP_TAG_ZERO);
}

// What a vendor attribute takes, as the message names it: the labels of its
// keywords, its ranges of numbers, or on and off.
std::string Allowed(pappl_client_t* client, const std::string& name, ipp_attribute_t* supported) {
    // Two ranges, 1 to 5 and 10 to 20, read "1 to 5 or 10 to 20" in English; keywords come out as
    // quoted labels separated by commas.
    std::vector<std::string> items;
    const int count = ippGetCount(supported);
    switch (ippGetValueTag(supported)) {
        case IPP_TAG_KEYWORD:
            for (int i = 0; i < count; ++i)
                items.push_back(ValueLabel(client, name, ippGetString(supported, i, nullptr)));
            return Names(client, items);
        case IPP_TAG_RANGE:
            for (int i = 0; i < count; ++i) {
                int upper = 0;
                int lower = ippGetRange(supported, i, &upper);
                items.push_back(
                    Format(client, "%s to %s", std::to_string(lower), std::to_string(upper)));
            }
            return Join(client, items, " or ");
        default:
            return Join(client, {Loc(client, "on"), Loc(client, "off")}, " or ");
    }
}

// The IPP value a posted value stands for: a check box posts "on" when checked
// and nothing when not; "" when the value is none the field can post.
std::string IppValue(ipp_attribute_t* supported, const char* posted) {
    if (ippGetValueTag(supported) == IPP_TAG_BOOLEAN) {
        // A missing value is a real answer here: a cleared check box is not sent by the browser,
        // so absence has to be read as off.
        if (!posted) return "false";
        return std::strcmp(posted, "on") == 0 ? "true" : "";
    }
    // The posted text must not be null here, as a std::string cannot be made from null;
    // VendorField returns before this call when a field other than a check box has no value.
    return posted;
}

// Whether a vendor attribute outside the option table takes an IPP value, by its
// "-supported" values.
bool SupportedTakes(ipp_attribute_t* supported, const std::string& value) {
    switch (ippGetValueTag(supported)) {
        case IPP_TAG_BOOLEAN:
            return value == "true" || value == "false";
        case IPP_TAG_KEYWORD:
            return ippContainsString(supported, value.c_str()) != 0;
        case IPP_TAG_RANGE: {
            char* end = nullptr;
            long number = std::strtol(value.c_str(), &end, 10);
            // The whole text must be a number: "12x" leaves end at the "x", and an empty text is
            // ruled out first. The limits are tested before the cast, so a number too large for an
            // int is refused and not cut to another value. ippContainsInteger then looks through
            // each range, so gaps between them are respected.
            return !value.empty() && *end == '\0' && number >= INT32_MIN && number <= INT32_MAX &&
                   ippContainsInteger(supported, (int)number) != 0;
        }
        default:
            return false;
    }
}

// Builds the field of one vendor attribute from its name alone. The closures look up the
// attributes in the form they are given, so the type of the input follows that printer's
// "-supported" attribute.
DefaultsField VendorField(const std::string& name) {
    DefaultsField field;
    field.name = name;
    field.label = name;
    field.shown = [name](const DefaultsForm& form) {
        // A missing attribute or one of another type has no input to draw, so the field is hidden,
        // and Post does not take it either.
        switch (ippGetValueTag(Supported(form, name))) {
            case IPP_TAG_BOOLEAN:
            case IPP_TAG_KEYWORD:
            case IPP_TAG_RANGE:
                return true;
            default:
                return false;
        }
    };
    field.cell = [name](pappl_client_t* client, const DefaultsForm& form) {
        ipp_attribute_t* supported = Supported(form, name);
        ipp_attribute_t* now = Default(form, name);
        const int count = ippGetCount(supported);
        switch (ippGetValueTag(supported)) {
            case IPP_TAG_BOOLEAN:
                // With no "-default" attribute ippGetBoolean gives 0, and the box is drawn
                // cleared.
                papplClientHTMLPrintf(client, "<input type=\"checkbox\" name=\"%s\"%s>",
                                      name.c_str(), ippGetBoolean(now, 0) ? " checked" : "");
                break;
            case IPP_TAG_KEYWORD: {
                // Null when the attribute has no default; the comparison below tests for that
                // before it calls strcmp.
                const char* current = ippGetString(now, 0, nullptr);
                papplClientHTMLPrintf(client, "<select name=\"%s\">", name.c_str());
                for (int i = 0; i < count; ++i) {
                    const char* keyword = ippGetString(supported, i, nullptr);
                    papplClientHTMLPrintf(
                        client, "<option value=\"%s\"%s>%s</option>", keyword,
                        current && std::strcmp(current, keyword) == 0 ? " selected" : "",
                        ValueLabel(client, name, keyword).c_str());
                }
                papplClientHTMLPuts(client, "</select>");
                break;
            }
            case IPP_TAG_RANGE: {
                // The browser is held to the lowest and highest numbers; numbers in
                // a gap between ranges are refused when posted.
                int lowest = 0, highest = 0, upper = 0;
                for (int i = 0; i < count; ++i) {
                    int lower = ippGetRange(supported, i, &upper);
                    // The first range sets both limits whatever they are. Starting from 0 alone
                    // would be wrong for ranges such as 10 to 20, whose lowest number would stay
                    // 0.
                    if (i == 0 || lower < lowest) lowest = lower;
                    if (i == 0 || upper > highest) highest = upper;
                }
                papplClientHTMLPrintf(client,
                                      "<input type=\"number\" name=\"%s\" min=\"%d\" max=\"%d\" "
                                      "value=\"%d\">",
                                      name.c_str(), lowest, highest, ippGetInteger(now, 0));
                break;
            }
            default:
                break;
        }
    };
    field.take = [name](pappl_client_t* client, DefaultsForm& form, const char* posted,
                        std::string* problem) {
        ipp_attribute_t* supported = Supported(form, name);
        // For a check box null goes on and becomes "false"; for the other types it means the field
        // was not in the form and its default stays.
        if (!posted && ippGetValueTag(supported) != IPP_TAG_BOOLEAN) return true;
        std::string value = IppValue(supported, posted);
        bool taken = false;
        // The option table decides when it has a row for this attribute; the "-supported" values
        // are asked only for the rest.
        if (const JobOptionSpec* row = TableRow(form, name)) {
            int code = 0;
            taken = tarvix::CodeOfValue(*form.model, *row, value.c_str(), &code);
            // Turning the code back into text stores the table's own spelling of the value,
            // whatever accepted form was posted.
            if (taken) value = tarvix::ValueOfCode(*row, code);
        } else {
            taken = SupportedTakes(supported, value);
        }
        if (!taken) {
            *problem =
                Problem(client, name, posted ? posted : "", Allowed(client, name, supported));
            return false;
        }
        // Only queued: Post hands the pairs to PAPPL after all fields have passed.
        form.vendor.push_back({name, value});
        return true;
    };
    return field;
}

// --- the page ----------------------------------------------------------------

std::vector<DefaultsField>& AddedFields() {
    // A static inside the function is built on first use, so fields can be added without depending
    // on the order in which other static objects are set up.
    static std::vector<DefaultsField> fields;
    return fields;
}

// Carries the wanted path into the callback of papplSystemIteratePrinters and the match back out,
// since a plain function pointer cannot capture them.
struct Found {
    std::string path;
    pappl_printer_t* printer = nullptr;
};

// The printer whose page a request asks for, found by the page's path when the
// request comes: the page of a deleted printer answers 404, and a printer added
// later under the same name gets its own fields.
pappl_printer_t* PrinterOfPage(pappl_system_t* system, const char* uri) {
    Found found;
    found.path = uri ? uri : "";
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* data) {
            Found* f = static_cast<Found*>(data);
            char path[1024];
            // The iteration has no early stop, so the test for an earlier match keeps the first
            // one and skips the path lookup for the rest.
            if (!f->printer &&
                f->path == papplPrinterGetPath(printer, "printing", path, sizeof(path)))
                f->printer = printer;
        },
        &found);
    return found.printer;
}

// Takes a snapshot of the printer's current defaults. The caller owns the form, and with it the
// attributes, which the destructor deletes.
std::unique_ptr<DefaultsForm> Load(pappl_printer_t* printer) {
    std::unique_ptr<DefaultsForm> form(new DefaultsForm);
    form->printer = printer;
    // Cleared first, so that the counts are zero and the loops over them do nothing if PAPPL fills
    // in no data.
    std::memset(&form->data, 0, sizeof(form->data));
    papplPrinterGetDriverData(printer, &form->data);
    form->attrs = papplPrinterGetDriverAttributes(printer);
    form->model = tarvix::FindModel(papplPrinterGetDriverName(printer));
    return form;
}

// Checks every posted value first and keeps them only when all pass. Returns the
// lines of the banner.
std::vector<std::string> Post(pappl_client_t* client, pappl_printer_t* printer) {
    cups_option_t* values = nullptr;
    int count = papplClientGetForm(client, &values);
    std::vector<std::string> lines;
    // The check looks for the session token that papplClientHTMLStartForm puts into the page's
    // form, so it has to come before any value is used.
    if (!papplClientIsValidForm(client, count, values)) {
        cupsFreeOptions(count, values);
        return {Loc(client, "Invalid form submission.")};
    }
    std::unique_ptr<DefaultsForm> form = Load(printer);
    for (const DefaultsField& field : DefaultsPage::Fields(*form)) {
        if (!field.take) continue;
        std::string problem;
        // All fields are tried even after one has failed, so the user sees every problem at once.
        // What earlier takers wrote into the form is dropped with it in that case.
        if (!field.take(client, *form, cupsGetOption(field.name.c_str(), count, values), &problem))
            lines.push_back(problem);
    }
    // The posted strings end here. A taker, or a keep function it leaves for later, must hold
    // copies and not the pointers it was given.
    cupsFreeOptions(count, values);
    if (!lines.empty()) {
        lines.push_back(Loc(client, "No default was changed."));
        return lines;
    }
    cups_option_t* vendor = nullptr;
    int numVendor = 0;
    for (const auto& v : form->vendor)
        numVendor = cupsAddOption(v.first.c_str(), v.second.c_str(), numVendor, &vendor);
    bool ok = papplPrinterSetDriverDefaults(printer, &form->data, numVendor, vendor);
    cupsFreeOptions(numVendor, vendor);
    // These run only after PAPPL has accepted the defaults, in the order they were added, and the
    // first that returns false keeps the rest from running.
    for (const auto& keep : form->keep) ok = ok && keep();
    return {Loc(client, ok ? "Changes saved." : "Bad printer defaults.")};
}

// Answers a request for the page, GET or POST. It returns true once a response has been sent,
// including the one papplClientHTMLAuthorize sends itself when it refuses.
bool Serve(pappl_client_t* client, void* /*data*/) {
    pappl_printer_t* printer =
        PrinterOfPage(papplClientGetSystem(client), papplClientGetURI(client));
    if (!printer) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    // Comes before Post, so that nothing is changed for a client that has not been let in.
    if (!papplClientHTMLAuthorize(client)) return true;
    std::vector<std::string> banner;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) banner = Post(client, printer);

    // The page shows the printer's defaults as they are now: the posted ones
    // after a save, the unchanged ones after a refused post.
    std::unique_ptr<DefaultsForm> form = Load(printer);
    // papplClientHTMLPrinterHeader sends the response's HTTP header itself.
    papplClientHTMLPrinterHeader(client, printer, "Printing Defaults", 0, nullptr, nullptr);
    if (!banner.empty()) {
        papplClientHTMLPuts(client, "<div class=\"banner\">");
        for (size_t i = 0; i < banner.size(); ++i) {
            if (i) papplClientHTMLPuts(client, "<br>");
            // The lines can quote what was posted, and papplClientHTMLPrintf escapes its string
            // arguments. With papplClientHTMLPuts they would be read as markup, which is why only
            // the fixed "<br>" goes that way.
            papplClientHTMLPrintf(client, "%s", banner[i].c_str());
        }
        papplClientHTMLPuts(client, "</div>\n");
    }
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPuts(client, "          <table class=\"form\">\n            <tbody>\n");
    for (const DefaultsField& field : DefaultsPage::Fields(*form)) {
        papplClientHTMLPrintf(client, "              <tr><th>%s:</th><td>",
                              Loc(client, field.label).c_str());
        field.cell(client, *form);
        papplClientHTMLPuts(client, "</td></tr>\n");
    }
    papplClientHTMLPrintf(client,
                          "              <tr><th></th><td><input type=\"submit\" "
                          "value=\"%s\"></td></tr>\n            </tbody>\n          </table>\n"
                          "        </form>\n",
                          Loc(client, "Save Changes").c_str());
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace

// The form owns the attributes it was loaded with; ippDelete accepts null, so a form that was
// never filled can be destroyed too.
DefaultsForm::~DefaultsForm() {
    ippDelete(attrs);
}

// Registers the page at the printer's own "printing" path. Serve finds the printer by building the
// same path again, so no printer pointer is handed over that could outlive the printer.
void DefaultsPage::PrinterCreated(pappl_printer_t* printer, void* /*data*/) {
    char path[1024];
    papplPrinterGetPath(printer, "printing", path, sizeof(path));
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", Serve,
                                   nullptr);
}

// Adds a field to the page of every printer, after the built-in ones. A field meant for some
// printers only needs a shown function that tests the form.
void DefaultsPage::AddField(DefaultsField field) {
    AddedFields().push_back(std::move(field));
}

// Puts the fields together in page order: media, the choice lists, resolution, the driver's vendor
// attributes, then the added ones. Hidden fields are dropped using the form's data, so a
// submission is held to the fields that the printer shows.
std::vector<DefaultsField> DefaultsPage::Fields(const DefaultsForm& form) {
    std::vector<DefaultsField> all = {MediaField()};
    for (const ChoiceList& list : ChoiceLists()) all.push_back(ChoiceField(list));
    all.push_back(ResolutionField());
    for (int i = 0; i < form.data.num_vendor; ++i)
        if (form.data.vendor[i]) all.push_back(VendorField(form.data.vendor[i]));
    // Copied and not moved, because the added fields are shared by all printers and needed again
    // for the next request.
    all.insert(all.end(), AddedFields().begin(), AddedFields().end());
    std::vector<DefaultsField> shown;
    for (DefaultsField& field : all)
        if (!field.shown || field.shown(form)) shown.push_back(std::move(field));
    return shown;
}
