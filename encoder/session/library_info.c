/* The shared library needs one source of its own; the code lives in vantrel_core. */
