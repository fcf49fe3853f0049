// The web pages of card proofs, in PAPPL's page style, linked ("Card Proofs")
// from each printer's status page:
//   /proofs?printer=ID              the printer's proofs and its last printed card
//   /proof?printer=ID&job=N         one job's proof: every distinct card with its
//                                   count, front and back as they come out and each
//                                   panel beside them; "Print" releases the job,
//                                   "Cancel" cancels it (forms with PAPPL's session
//                                   field)
//   /proof/image?printer=ID&job=N&file=NAME   a picture (job=0: the last card)
//   /proof/list?printer=ID&job=N    the proof as text for scripts: its state, then
//                                   "card K COUNT" and "file K NAME" lines
// PAPPL matches resource paths exactly and passes the query on, so the printer
// and the job are named in the query.
#pragma once

#include <pappl/pappl.h>

class ProofPages {
  public:
    static void Install(pappl_system_t* system);
};
