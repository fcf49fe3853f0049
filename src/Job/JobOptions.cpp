// Option sources of a job: the PPD's choices and plain keyword -> value pairs.
#include "Job/JobOptions.h"

#include <cctype>
#include <climits>

int JobOptions::ParseCode(const char* s) {
    if (!s) return 0;
    while (std::isspace((unsigned char)*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    long long value = 0;
    while (std::isdigit((unsigned char)*s)) {
        value = value * 10 + (*s - '0');
        // Capping after each digit keeps a long digit string from overflowing value. The cap is
        // one above INT_MAX so that "-2147483648" still comes out exactly as INT_MIN.
        if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
        ++s;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return (int)value;
}

int PpdJobOptions::Choice(const char* keyword) const {
    if (!m_ppd || !keyword) return -1;
    ppd_choice_t* choice = ppdFindMarkedChoice(m_ppd, keyword);
    // Nothing is marked for this keyword, so the option's default choice is used; -1 is left for
    // an option or default the PPD does not have.
    if (!choice) {
        ppd_option_t* option = ppdFindOption(m_ppd, keyword);
        if (!option) return -1;
        choice = ppdFindChoice(option, option->defchoice);
        if (!choice) return -1;
    }
    return ParseCode(choice->code);
}

int PpdJobOptions::ModelNumber() const {
    return m_ppd ? m_ppd->model_number : 0;
}

int MapJobOptions::Choice(const char* keyword) const {
    if (!keyword) return -1;
    auto it = m_codes.find(keyword);
    // Only a keyword that was never set gives -1; one set to text without digits gives 0.
    if (it == m_codes.end()) return -1;
    return ParseCode(it->second.c_str());
}
