// The web pages of card proofs, in PAPPL's page style, linked ("Card Proofs")
// from each printer's status page:
//   /proofs?printer=NAME            the printer's proofs and its last printed card
//   /proof?printer=NAME&job=N       one job's proof: every distinct card with its
//                                   count, front and back as they come out and each
//                                   panel beside them; "Print" releases the job,
//                                   "Cancel" cancels it (forms with PAPPL's session
//                                   field)
//   /proof/image?printer=NAME&job=N&file=FILE  a picture (job=0: the last card)
//   /proof/list?printer=NAME&job=N  the proof as text for scripts: its state, then
//                                   "card K COUNT" and "file K NAME" lines
// PAPPL matches resource paths exactly and passes the query on, so the printer
// (its name, percent-encoded) and the job are named in the query.
#pragma once

#include <pappl/pappl.h>

#include <string>

class ProofPages {
  public:
    static void Install(pappl_system_t* system);
    // A query value as the pages write it (letters, digits and "-_.~" as they are).
    static std::string Encoded(const std::string& text);
};
