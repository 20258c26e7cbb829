// The argument printer as a module, so that it can also be started with -m
// from a module path.
module ovtest.args {
    requires java.management;
}
