// "tarvix-printer-app proof -d PRINTER -o FOLDER [-u ipp://HOST:PORT/] FILE": the
// pictures of a document's cards as the printer would print them, for scripted
// batches, the same pictures as the job's proof page (and tvcp-decode --png's
// names, every distinct card once: "card1-front.png", "card1-front-1-Yellow.png").
//
// It asks the running server: the document is sent to the printer held for proof
// (job-hold-until "indefinite"), the pictures of its proof are fetched, and the
// job is cancelled, so nothing prints. The printer's settings, the card pipeline
// and the bytes the pictures are made from are then exactly those of a job sent
// to that printer; a rendering in this process would have no PAPPL job, no
// printer defaults of the server's, and could differ from what the server prints.
#pragma once

class ProofCommand {
  public:
    // -1 when the command line is not "proof"; else the exit status: 0 when every
    // picture was written, 1 on a failure (the reason on standard error), 2 for a
    // command line it does not take.
    static int Run(int argc, char* argv[]);
};
