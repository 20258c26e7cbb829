// Prints "sleeping" and sleeps until it is ended (at most a minute).
public class Sleeper {
    public static void main(String[] args) throws InterruptedException {
        System.out.println("sleeping");
        System.out.flush();
        Thread.sleep(60_000);
    }
}
