#!/usr/bin/env node
// Disturbing clients for the hook round-trip benchmark:
//
//   node disturb.mjs <port> <idle connections> <trickling connections> <payload file>
//
// Opens the idle connections, sends one complete hook request on each and then keeps them
// open without a word (keep-alive); opens the trickling connections and sends a request on
// each at one byte a second, reconnecting whenever the server drops one. Prints "READY" once
// every idle connection has had its answer and every trickler has started; runs until killed.
import { readFileSync } from "node:fs";
import { connect } from "node:net";

const [port, idleCount, trickleCount, payloadFile] = process.argv.slice(2);
const body = readFileSync(payloadFile);
const request = Buffer.concat([
    Buffer.from(
        `POST /hook HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\n` +
            `X-Agent-Id: 5A1C0E7E-0000-4000-8000-00000000D157\r\nContent-Length: ${body.length}\r\n\r\n`,
    ),
    body,
]);

let drops = 0;
const idle = [];

function openIdle() {
    return new Promise((resolve, reject) => {
        const socket = connect({ host: "127.0.0.1", port: Number(port) }, () => socket.write(request));
        socket.setNoDelay(true);
        socket.once("data", () => resolve(socket));
        socket.once("error", reject);
        idle.push(socket);
    });
}

function trickle() {
    const socket = connect({ host: "127.0.0.1", port: Number(port) });
    let offset = 0;
    const timer = setInterval(() => {
        if (offset < request.length && socket.writable) socket.write(request.subarray(offset, ++offset));
    }, 1000);
    const again = () => {
        clearInterval(timer);
        socket.destroy();
        drops += 1;
        setTimeout(trickle, 100);
    };
    socket.on("close", again);
    socket.on("error", () => {});
}

for (let i = 0; i < Number(idleCount); i += 1) await openIdle();
for (let i = 0; i < Number(trickleCount); i += 1) trickle();
process.stdout.write("READY\n");
process.on("SIGTERM", () => {
    process.stderr.write(`trickling connections dropped by the server: ${drops}\n`);
    process.exit(0);
});
