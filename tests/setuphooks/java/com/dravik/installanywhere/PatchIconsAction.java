package com.dravik.installanywhere;

/** The installer action that patches the icons of an executable, as the installer declares it. */
public class PatchIconsAction {
    static {
        System.loadLibrary("setuphooks");
    }

    public native boolean patchIcon(String sourceExecutable, String outputPath, String iconFile);
}
