"""Case modules of scripts/gen-conv-cases, one per converter family."""
