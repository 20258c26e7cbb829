package com.vrel.orvane.cm;

/** A bad command line, property or script: reported, then the process ends with status 1. */
final class UsageException extends Exception {
    private static final long serialVersionUID = 1L;

    UsageException(String message) {
        super(message);
    }
}
