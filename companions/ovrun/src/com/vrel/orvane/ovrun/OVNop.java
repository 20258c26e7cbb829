package com.vrel.orvane.ovrun;

/**
 * The launcher's simple probe: that the java runs this class at all is the
 * answer. It does nothing and ends with status 0.
 */
public final class OVNop {
    private OVNop() {
    }

    public static void main(String[] args) {
    }
}
