// The page bridge: stands in for the page's event object (window.VeltoEventProc). Each call of the
// object goes to the gateway at once (a synchronous request, so the page's handler sees the event
// as handled when it returns); the answer lists the operations to apply to this page, in order, and
// may end with a question (confirm, prompt) whose answer is sent back until the call is done.
// Nodes are named by their path of child positions from the document element, or, once taken out
// of the page, by the handle the gateway gave them.
(function (global) {
    'use strict';

    var CALL_PATH = '/.tarvex/event';

    function Bridge(document, window, token, page) {
        this.document = document;
        this.window = window;
        this.token = token;
        this.page = page;
        this.detached = {};
        this.timers = {};
    }

    Bridge.prototype.pathOf = function (node) {
        var root = this.document.documentElement, path = [];
        while (node && node !== root) {
            var parent = node.parentNode;
            if (!parent)
                return null;
            var index = 0;
            for (var sibling = parent.firstChild; sibling && sibling !== node; sibling = sibling.nextSibling)
                ++index;
            path.unshift(index);
            node = parent;
        }
        return node === root ? path : null;
    };

    Bridge.prototype.resolve = function (ref) {
        if (ref === null || ref === undefined)
            return null;
        if (ref.d !== undefined)
            return this.detached[ref.d] || null;
        var node = this.document.documentElement;
        for (var i = 0; node && i < ref.p.length; ++i)
            node = node.childNodes[ref.p[i]] || null;
        return node;
    };

    // The values, check marks and selections of the page's form elements, by their index among all
    // elements, so that the gateway's copy of the page reads what the user entered.
    Bridge.prototype.controls = function () {
        var all = this.document.getElementsByTagName('*'), out = [];
        for (var i = 0; i < all.length; ++i) {
            var e = all[i], tag = e.tagName;
            if (tag === 'INPUT') {
                var type = (e.type || 'text').toLowerCase();
                if (type === 'checkbox' || type === 'radio')
                    out.push([i, null, e.checked, null]);
                else if (type !== 'button' && type !== 'submit' && type !== 'reset' && type !== 'image')
                    out.push([i, e.value, null, null]);
            } else if (tag === 'TEXTAREA') {
                out.push([i, e.value, null, null]);
            } else if (tag === 'OPTION') {
                out.push([i, null, null, e.selected]);
            }
        }
        return out;
    };

    // The event as the objects know it: the buttons numbered 1 left, 2 right, 4 middle.
    Bridge.prototype.eventOf = function (e) {
        if (!e)
            return null;
        var buttons = {0: 1, 1: 4, 2: 2};
        var target = e.target && e.target.nodeType === 1 ? this.pathOf(e.target) : null;
        return {
            type: e.type || '',
            keyCode: e.keyCode || 0,
            shiftKey: !!e.shiftKey,
            button: e.button === undefined ? 0 : (buttons[e.button] || 0),
            clientX: e.clientX || 0,
            clientY: e.clientY || 0,
            src: target
        };
    };

    Bridge.prototype.apply = function (op) {
        var d = this.document, w = this.window, self = this, e;
        switch (op[0]) {
        case 'attr': this.resolve(op[1]).setAttribute(op[2], op[3]); break;
        case 'style':
            e = this.resolve(op[1]);
            if (op[3] === '')
                e.style.removeProperty(op[2]);
            else
                e.style.setProperty(op[2], op[3]);
            break;
        case 'css': this.resolve(op[1]).style.cssText = op[2]; break;
        case 'class': this.resolve(op[1]).className = op[2]; break;
        case 'text': this.resolve(op[1]).textContent = op[2]; break;
        case 'html': this.resolve(op[1]).innerHTML = op[2]; break;
        case 'adjacent': this.resolve(op[1]).insertAdjacentHTML(op[2].toLowerCase(), op[3]); break;
        case 'append': this.resolve(op[1]).appendChild(this.resolve(op[2])); break;
        case 'insert': this.resolve(op[1]).insertBefore(this.resolve(op[2]), this.resolve(op[3])); break;
        case 'remove':
            e = this.resolve(op[2]);
            this.resolve(op[1]).removeChild(e);
            this.detached[op[3]] = e;
            break;
        case 'replace':
            e = this.resolve(op[3]);
            this.resolve(op[1]).replaceChild(this.resolve(op[2]), e);
            this.detached[op[4]] = e;
            break;
        case 'focus': this.resolve(op[1]).focus(); break;
        case 'value': this.resolve(op[1]).value = op[2]; break;
        case 'checked': this.resolve(op[1]).checked = op[2]; break;
        case 'readonly': this.resolve(op[1]).readOnly = op[2]; break;
        case 'selected': this.resolve(op[1]).selected = op[2]; break;
        case 'deleteRow': this.resolve(op[1]).deleteRow(op[2]); break;
        case 'alert': w.alert(op[1]); break;
        case 'timeout':
            this.timers[op[1]] = w.setTimeout(function () {
                delete self.timers[op[1]];
                (new w.Function(op[2]))();
            }, op[3]);
            break;
        case 'cleartimeout':
            // A timer of the gateway's, or one the page's own handlers set.
            w.clearTimeout(this.timers[op[1]] !== undefined ? this.timers[op[1]] : op[1]);
            delete this.timers[op[1]];
            break;
        case 'open': w.open(op[1], '_blank'); break;
        case 'winfocus': w.focus(); break;
        case 'navigate': w.location.assign(op[1]); break;
        case 'write':
            if (!this.writing) {
                d.open();
                this.writing = true;
            }
            d.write(op[1]);
            break;
        case 'close':
            d.close();
            this.writing = false;
            break;
        }
    };

    // One request to the gateway; its answer, or none when it failed.
    Bridge.prototype.send = function (request) {
        var xhr = new this.window.XMLHttpRequest();
        xhr.open('POST', CALL_PATH, false);
        xhr.setRequestHeader('Content-Type', 'application/json');
        xhr.setRequestHeader('X-Tarvex-Token', this.token);
        xhr.send(JSON.stringify(request));
        if (xhr.status !== 200)
            return null;
        return JSON.parse(xhr.responseText);
    };

    // Runs one call to its end; the object's result, -1 when the gateway failed.
    Bridge.prototype.run = function (request) {
        request.page = this.page;
        var answer = this.send(request);
        while (answer) {
            for (var i = 0; i < answer.ops.length; ++i) {
                try {
                    this.apply(answer.ops[i]);
                } catch (failure) {
                    if (this.window.console)
                        this.window.console.error('tarvex bridge: ' + answer.ops[i][0] + ': ' + failure);
                }
            }
            if (answer.done)
                return answer.hr;
            var ask = answer.ask, value = null;
            if (ask.kind === 'confirm')
                value = !!this.window.confirm(ask.text);
            else if (ask.kind === 'prompt')
                value = this.window.prompt(ask.text, ask['default']);
            answer = this.send({call: 'answer', page: this.page, conversation: answer.conversation, answer: value});
        }
        return -1;
    };

    Bridge.prototype.call = function (kind, element) {
        var body = this.document.body;
        var request = {
            call: kind,
            event: this.eventOf(this.window.event),
            controls: this.controls(),
            scroll: [body ? body.scrollLeft : 0, body ? body.scrollTop : 0]
        };
        if (element) {
            request.source = this.pathOf(element);
            if (typeof element._xhd === 'number')
                request.expandos = {_xhd: element._xhd};
        }
        return this.run(request);
    };

    // The page's object: the methods its script functions call.
    Bridge.prototype.object = function () {
        var self = this;
        return {
            process: function (element) { return self.call('process', element); },
            processHint: function () { return self.call('processHint', null); },
            processCalendarInput: function () { return 0; }
        };
    };

    global.TarvexBridge = Bridge;
    var script = global.document && global.document.currentScript;
    var page = script && script.getAttribute('data-tarvex-page');
    if (page)
        global.VeltoEventProc = new Bridge(global.document, global, script.getAttribute('data-tarvex-token'), page).object();
})(this);
