package com.dravik.installanywhere;

/** The installer action that announces a changed environment, as the installer declares it. */
public class RefreshRegistryAction {
    static {
        System.loadLibrary("setuphooks");
    }

    public native int refreshEnvironment();
}
