# Never prints anything, anywhere: it halts at once.
        .include "sector.inc"
        entry
        cli
        stop cli=0
        signature
