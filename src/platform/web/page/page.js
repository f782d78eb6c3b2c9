// The page around the program: its canvas, its keys, its waits and its sound, as the program's
// web back-end asks for them through Module.page. Also the read-only view of the screen that
// window.brimtone gives to whoever drives the page (the browser tests among them).
"use strict";

var Module = (function () {
    const canvas = document.getElementById("screen");
    const soundNote = document.getElementById("sound");
    const linkNote = document.getElementById("link");
    const endedNote = document.getElementById("ended");
    const restartButton = document.getElementById("restart");
    const page = {};

    // Turns of the browser's task queue. A wait that ends on a timer goes on in a turn of its own:
    // the next timer the program sets is then no nested one, which browsers hold to 4 ms at least.
    const turns = new MessageChannel();
    const woken = [];
    turns.port1.onmessage = () => {
        const wake = woken.shift();
        if (wake)
            wake();
    };
    function nextTurn(value) {
        return new Promise((resolve) => {
            woken.push(() => resolve(value));
            turns.port2.postMessage(0);
        });
    }
    function timer(ms, value) {
        return new Promise((resolve) => setTimeout(() => nextTurn(value).then(resolve), ms));
    }

    // A timer keeps to about a millisecond; the last of a wait goes by turns of the queue instead.
    page.sleepUntil = async (deadline) => {
        for (;;) {
            const left = deadline - performance.now();
            if (left <= 0)
                return;
            await (left > 2 ? timer(left - 1) : nextTurn());
        }
    };

    // --- Keys: every press queued for the program, which reads them as a PC keyboard.
    const kMostQueued = 256;
    const keyEvents = [];
    let keyWaiter = null;
    let ended = false;
    // Keys the browser keeps for itself: reload, full screen, its tools.
    const browserKeys = new Set(["F5", "F11", "F12"]);

    function typedCharacter(key) {
        const characters = [...key];
        return characters.length === 1 ? characters[0].codePointAt(0) : 0;
    }

    window.addEventListener("keydown", (event) => {
        startAudio();
        if (!browserKeys.has(event.code))
            event.preventDefault();
        if (ended) {
            if (event.code === "Enter" || event.code === "NumpadEnter")
                restart();
            return;
        }
        if (keyEvents.length >= kMostQueued)
            return;
        // AltGr (the right Alt of most layouts, or Ctrl+Alt on some systems) types characters: it is
        // neither Ctrl nor Alt to the PC.
        const altGraph = event.getModifierState("AltGraph");
        const flags = (event.shiftKey ? 1 : 0) | (event.ctrlKey && !altGraph ? 2 : 0) | (event.altKey && !altGraph ? 4 : 0) |
                      (event.getModifierState("NumLock") ? 8 : 0) | (event.repeat ? 16 : 0);
        keyEvents.push({code: event.code, typed: typedCharacter(event.key), flags, at: event.timeStamp});
        if (keyWaiter)
            keyWaiter();
    });
    canvas.addEventListener("pointerdown", () => {
        canvas.focus();
        startAudio();
    });

    page.takeKeyEvent = () => keyEvents.shift() || null;
    page.discardKeyEvents = () => {
        keyEvents.length = 0;
    };
    page.waitForKeyEvent = (deadline) =>
        new Promise((resolve) => {
            if (keyEvents.length > 0) {
                resolve(1);
                return;
            }
            // A timer counts whole milliseconds and drops the fraction: rounded up, it never wakes
            // the program short of its deadline, only to wait again for the rest.
            const timeout = setTimeout(() => {
                keyWaiter = null;
                nextTurn(0).then(resolve);
            }, Math.max(0, Math.ceil(deadline - performance.now())));
            keyWaiter = () => {
                clearTimeout(timeout);
                keyWaiter = null;
                resolve(1);
            };
        });

    // --- The screen: the painted picture enlarged by a whole factor, then stretched to its shown
    // height with filtering, so that columns stay sharp and rows even; the border around it.
    const picture = document.createElement("canvas");
    const enlarged = document.createElement("canvas");
    let geometry = {width: 720, height: 400, shownHeight: 540, border: 8};
    let borderColour = "#000000";
    let scale = 1;

    function layout() {
        const ratio = window.devicePixelRatio || 1;
        const roomWidth = window.innerWidth * ratio;
        const roomHeight = (window.innerHeight - document.getElementById("bar").offsetHeight) * ratio;
        const outerWidth = geometry.width + 2 * geometry.border;
        const outerHeight = geometry.shownHeight + 2 * geometry.border;
        scale = Math.max(1, Math.floor(Math.min(roomWidth / outerWidth, roomHeight / outerHeight)));
        canvas.width = outerWidth * scale;
        canvas.height = outerHeight * scale;
        canvas.style.width = canvas.width / ratio + "px";
        canvas.style.height = canvas.height / ratio + "px";
        enlarged.width = geometry.width * scale;
        enlarged.height = geometry.height * scale;
    }

    // Draws the picture's rows from `top`, `height` of them, through both steps; the whole canvas
    // with its border when `whole`.
    function draw(top, height, whole) {
        const step = enlarged.getContext("2d");
        step.imageSmoothingEnabled = false;
        step.drawImage(picture, 0, top, geometry.width, height, 0, top * scale, enlarged.width, height * scale);
        const shown = canvas.getContext("2d");
        shown.save();
        if (whole) {
            shown.fillStyle = borderColour;
            shown.fillRect(0, 0, canvas.width, canvas.height);
        } else {
            // Only the band of the rows is drawn again. The filter reaches a few pixels past it,
            // which come out as they were, so the band is widened by those.
            const kFilterReach = 4;
            const stretch = geometry.shownHeight / geometry.height * scale;
            const from = Math.floor(geometry.border * scale + top * stretch) - kFilterReach;
            const to = Math.ceil(geometry.border * scale + (top + height) * stretch) + kFilterReach;
            shown.beginPath();
            shown.rect(geometry.border * scale, from, geometry.width * scale, to - from);
            shown.clip();
        }
        shown.imageSmoothingEnabled = true;
        shown.imageSmoothingQuality = "high";
        shown.drawImage(enlarged, geometry.border * scale, geometry.border * scale, geometry.width * scale,
                        geometry.shownHeight * scale);
        shown.restore();
    }

    page.setGeometry = (width, height, shownHeight, border) => {
        geometry = {width, height, shownHeight, border};
        picture.width = width;
        picture.height = height;
        layout();
    };
    page.showPictureRows = (rgba, width, top, height, borderRgb) => {
        const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
        picture.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, top);
        const colour = "#" + borderRgb.toString(16).padStart(6, "0");
        const whole = colour !== borderColour || (top === 0 && height === geometry.height);
        borderColour = colour;
        draw(top, height, whole);
    };
    window.addEventListener("resize", () => {
        layout();
        draw(0, geometry.height, true);
    });

    // What the screen shows, as text and colours: kept for window.brimtone.
    const kRows = 25;
    const kColumns = 80;
    let text = null;
    page.showText = (characters, colours, cursorRow, cursorColumn, cursorShape, border) => {
        text = {characters, colours, cursorRow, cursorColumn, cursorShape, border};
    };

    // --- Sound: an audio worklet renders the square wave from the synth module, a fixed lag behind
    // the program. Browsers start audio only from a key or a click. While nothing has sounded for
    // a while the context rests (suspended: neither the worklet nor the browser's stream to the
    // system runs), and the next change wakes it on a new anchor, within the lag.
    let audio = null;
    const kClocksPerMs = 1193180 / 1000;
    // Longer than the pauses of the effects' cycles, whose next onsets a new anchor would move by
    // its own error, some milliseconds.
    const kRestAfterMs = 5000;

    function showSoundNote(note) {
        soundNote.textContent = note;
    }

    // Where the context's sample 0 stands on the program's clock: the sample heard at a
    // performance.now() moment carries the program's moment `lagMs` before it.
    function anchorClocks(context, lagMs) {
        const stamp = context.getOutputTimestamp();
        return (stamp.performanceTime - stamp.contextTime * 1000 - lagMs) * kClocksPerMs;
    }

    // The worklet takes the anchor and keeps it: the context's clock is the one heard, and the
    // program's tones keep their lengths on it. Only a drift between that clock and
    // performance.now() moves the anchor, and the worklet takes the move whole in a rest. The
    // drift is read from currentTime, which steps with the blocks rendered and wanders by some
    // milliseconds over seconds: the median of kDriftBaseS seconds counts only once it has moved
    // kMostDriftMs from where it stood when the base was first full, well inside the lag's room.
    // The output's timestamps are no measure of it: seen in chromium, their pair ran 320 ppm apart
    // while the sound kept time with performance.now() to the sample.
    const kDriftBaseS = 30;
    const kMostDriftMs = 15;
    function place(context, anchor, lagMs) {
        audio.placedLagMs = lagMs;
        audio.node.port.postMessage({anchor});
        const readings = [];
        let offset = null;
        let placed = anchor;
        audio.drift = setInterval(() => {
            readings.push((performance.now() - context.currentTime * 1000) * kClocksPerMs);
            if (readings.length > kDriftBaseS)
                readings.shift();
            if (readings.length < kDriftBaseS)
                return;
            const measured = readings.slice().sort((a, b) => a - b)[kDriftBaseS >> 1];
            if (offset === null)
                offset = measured - anchor;
            if (Math.abs(measured - offset - placed) <= kMostDriftMs * kClocksPerMs)
                return;
            placed = measured - offset;
            audio.node.port.postMessage({moved: placed});
        }, 1000);
    }

    // After a rest the output's timestamp tells of the stream before it for a while (off by
    // seconds, seen in chromium), so the anchor comes from where the context renders now, heard
    // the output's latency later, within some 40 ms of where its timestamps settle. `firstAt` is
    // the change that woke the context: a wake slower than the lag allows would cut the start of
    // that tone, so the tones from it sound that much later instead, whole and each at its moment
    // from the first, until the next rest.
    function placeAfterRest(context, firstAt) {
        // The worklet's next quantum, once the anchor has reached it.
        const kReachMs = 10;
        const nowMs = performance.now();
        const lateMs = nowMs + audio.latencyMs + kReachMs - audio.lagMs - firstAt / kClocksPerMs;
        const lagMs = audio.lagMs + Math.max(0, lateMs);
        place(context, (nowMs + audio.latencyMs - context.currentTime * 1000 - lagMs) * kClocksPerMs, lagMs);
    }

    async function setUpAudio(context) {
        await context.audioWorklet.addModule("synth_worklet.js");
        const response = await fetch("brimtone_synth.wasm");
        if (!response.ok)
            throw new Error("the synth module did not load");
        const wasm = await response.arrayBuffer();
        const node = new AudioWorkletNode(context, "brimtone-synth",
                                          {numberOfInputs: 0, outputChannelCount: [1], processorOptions: {wasm}});
        node.connect(context.destination);
        await context.resume();
        while (context.getOutputTimestamp().contextTime <= 0)
            await timer(10);
        const latencyMs = ((context.baseLatency || 0) + (context.outputLatency || 0)) * 1000;
        // The worklet renders a moment about the output's latency and a render quantum before it
        // is heard; the lag leaves room beyond that for the program's late wakes.
        const lagMs = Math.max(80, latencyMs + 50);
        const quantumMs = 128 / context.sampleRate * 1000;
        audio.node = node;
        audio.latencyMs = latencyMs;
        audio.lagMs = lagMs;
        audio.headroomMs = lagMs - latencyMs - 2 * quantumMs - 5;
        audio.steps = Promise.resolve();
        audio.resting = false;
        audio.quietFromMs = performance.now();
        place(context, anchorClocks(context, lagMs), lagMs);
        audio.running = true;
        showSoundNote("Sound on.");
        restWhenQuiet();
    }

    // Rest and wake follow each other in the order they were asked for.
    function step(action) {
        audio.steps = audio.steps.then(action).catch((error) => {
            audio.running = false;
            showSoundNote("The sound stopped: " + error.message);
        });
    }

    // The last change heard was silence, kRestAfterMs ago: the worklet forgets its anchor and the
    // context stops, until the next change.
    function restWhenQuiet() {
        clearTimeout(audio.restTimer);
        if (audio.resting || !Number.isFinite(audio.quietFromMs))
            return;
        const leftMs = audio.quietFromMs + audio.placedLagMs + kRestAfterMs - performance.now();
        if (leftMs > 0) {
            audio.restTimer = setTimeout(restWhenQuiet, Math.ceil(leftMs));
            return;
        }
        audio.resting = true;
        step(async () => {
            clearInterval(audio.drift);
            audio.node.port.postMessage({rest: true});
            await audio.context.suspend();
        });
    }

    function wake(firstAt) {
        audio.resting = false;
        step(async () => {
            await audio.context.resume();
            placeAfterRest(audio.context, firstAt);
        });
    }

    function startAudio() {
        if (audio)
            return;
        if (!window.AudioContext || !window.AudioWorkletNode) {
            audio = {running: false};
            showSoundNote("This browser has no audio worklets: the tones are silent.");
            return;
        }
        const context = new AudioContext({sampleRate: 48000, latencyHint: "interactive"});
        audio = {context, running: false};
        showSoundNote("Starting the sound...");
        setUpAudio(context).catch((error) => {
            audio.running = false;
            showSoundNote("The sound could not start: " + error.message);
        });
    }

    // The browser starts its audio system the first time a page asks for it, which holds the page
    // for about 0.1 s inside the AudioContext's making. Asking for the outputs at load starts it
    // meanwhile, without holding the page, so the first key finds it ready.
    if (navigator.mediaDevices && navigator.mediaDevices.enumerateDevices)
        navigator.mediaDevices.enumerateDevices().catch(() => {});

    // The latest divisor changes the program made, heard or not, for window.brimtone.
    const kChangesKept = 4096;
    const changes = [];
    page.scheduleChange = (atClocks, divisor) => {
        changes.push([atClocks, divisor]);
        if (changes.length > kChangesKept)
            changes.splice(0, changes.length - kChangesKept);
        if (!audio || !audio.running)
            return;
        audio.node.port.postMessage({at: atClocks, divisor});
        // A change replaces every later one: the last one made says whether the speaker falls
        // quiet, and from when.
        audio.quietFromMs = divisor === 0 ? atClocks / kClocksPerMs : Infinity;
        if (audio.resting)
            wake(atClocks);
        restWhenQuiet();
    };
    page.audioHeadroomMs = () => (audio && audio.running ? audio.headroomMs : 0);

    // --- The end of a run, and the next.
    let restartWaiter = null;
    function restart() {
        if (!restartWaiter)
            return;
        ended = false;
        endedNote.classList.remove("shown");
        canvas.focus();
        const resolve = restartWaiter;
        restartWaiter = null;
        resolve();
    }
    restartButton.addEventListener("click", restart);
    page.offerRestart = () =>
        new Promise((resolve) => {
            ended = true;
            restartWaiter = resolve;
            endedNote.classList.add("shown");
            restartButton.focus();
        });
    page.reportFailure = (what) => {
        showSoundNote("The program stopped: " + what);
    };

    // --- Links: the address of what plays, to copy; a link opened here types its way to its effect
    // from the start, so a new fragment starts the page again.
    page.showLink = (fragment) => {
        linkNote.textContent = "";
        if (!fragment)
            return;
        const link = document.createElement("a");
        link.href = "#" + fragment;
        link.textContent = location.href.split("#")[0] + "#" + fragment;
        linkNote.append("Link to what plays: ", link);
    };
    page.refuseLink = (why) => {
        linkNote.textContent = "The link was not followed: " + why + ".";
    };
    window.addEventListener("hashchange", () => location.reload());

    window.brimtone = Object.freeze({
        // The 25 rows of the screen as text, each 80 characters; null before the first frame.
        rows() {
            if (!text)
                return null;
            const rows = [];
            for (let row = 0; row < kRows; ++row)
                rows.push(String.fromCodePoint(...text.characters.subarray(row * kColumns, (row + 1) * kColumns)));
            return rows;
        },
        // Row and column from 1, as the program counts them.
        cell(row, column) {
            if (!text)
                return null;
            const at = (row - 1) * kColumns + column - 1;
            const colour = text.colours[at];
            return Object.freeze({character: String.fromCodePoint(text.characters[at]), foreground: colour & 15,
                                  background: (colour >> 4) & 7, blink: (colour & 0x80) !== 0});
        },
        cursor() {
            if (!text)
                return null;
            return Object.freeze({row: text.cursorRow, column: text.cursorColumn,
                                  shape: ["hidden", "underline", "half block"][text.cursorShape]});
        },
        border() {
            return text ? text.border : null;
        },
        ended() {
            return ended;
        },
        // The latest divisor changes the program scheduled, oldest first: [moment in timer clocks
        // on performance.now(), divisor], 0 for silence.
        changes() {
            return changes.map((change) => change.slice());
        },
        soundRunning() {
            return !!(audio && audio.running);
        },
        // Whether the sound rests (its context suspended) after a while of silence.
        soundResting() {
            return !!(audio && audio.resting && audio.context.state === "suspended");
        },
        // The link of what plays ("index.html#R=1000,1010" in full), or null.
        link() {
            const shown = linkNote.querySelector("a");
            return shown ? shown.textContent : null;
        },
        // What the page says of the link it was opened with, or of the one that plays.
        linkNote() {
            return linkNote.textContent;
        },
    });

    layout();
    return {page, print: (line) => console.log(line), printErr: (line) => console.error(line)};
})();
