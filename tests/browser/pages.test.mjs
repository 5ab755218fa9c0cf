// What becomes of pages: by the list, in frames, over redirections, of odd kinds; and what is reported of it.
// @ts-check

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { awaitThat } from './support/deadline.mjs';
import { changeUntil, inEachBrowser, visit } from './support/suite.mjs';

inEachBrowser('Pages', (here, browserName) => {
    /** @param {...string} entries */
    const block = (...entries) => changeUntil(here, ['list', 'block', ...entries, 'settled.example'], 'http://settled.example/', 'blocked');

    test('one that nothing blocks is opened', async () => {
        const tab = await here.browser.open('http://free.example/');
        await tab.awaitPage('http://free.example/');
        assert.equal(await tab.text(), 'free.example/');
    });

    test('one that an entry blocks is never fetched, and its place has the reason', async () => {
        await block('blocked.example');
        const tab = await here.browser.open('http://blocked.example/a?b=c#d');
        await tab.awaitOwnPage('blocked');
        const text = await tab.text();
        assert.match(text, /This page is blocked/);
        assert.match(text, /http:\/\/blocked\.example\/a\?b=c/);
        assert.match(text, /An entry of the list of sites blocks it/);
        assert.match(text, /blocked\.example \(number 1 of the list\)/);
        assert.ok(!here.site.wasAsked('blocked.example'));
    });

    test('one that an allow entry names is opened while all others are blocked', async () => {
        const setPrecedence = (/** @type {string} */ bytes) =>
            here.machine.sql(`insert or replace into vxsetting values(cast('ALLOW_OVER_Block' || char(0) as text), x'${bytes}')`);
        setPrecedence('01000000');
        here.machine.ctl('list', 'allow', 'allowed.example');
        await changeUntil(here, ['list', 'block', '*'], 'http://other.example/', 'blocked');
        await changeUntil(here, ['list', 'show'], 'http://allowed.example/', 'open');
        setPrecedence('00000000');
        await changeUntil(here, ['list', 'show'], 'http://allowed.example/', 'blocked');
    });

    test('a blocked frame stays empty, and the page around it is opened', async () => {
        await block('inner.example');
        here.site.page('outer.example/', '<p id=open>outer</p><iframe src="http://inner.example/frame"></iframe>');
        const tab = await here.browser.open('http://outer.example/');
        await tab.awaitPage('http://outer.example/');
        assert.equal(await tab.ask("document.getElementById('open').innerText"), 'outer');
        await awaitThat('the report of the frame', () => here.machine.hasReported('http://inner.example/frame'));
        assert.ok(!here.site.wasAsked('inner.example'));
    });

    test('a blocked page within an object element is not fetched', async () => {
        await block('object.example');
        here.site.page('around.example/', '<object data="http://object.example/o" type="text/html"></object>');
        const tab = await here.browser.open('http://around.example/');
        await tab.awaitPage('http://around.example/');
        await awaitThat('the report of the object', () => here.machine.hasReported('http://object.example/o'));
        assert.ok(!here.site.wasAsked('object.example'));
    });

    test('one at the end of redirections is blocked there', async () => {
        await block('end.example');
        here.site.redirect('first.example/', 'http://second.example/');
        here.site.redirect('second.example/', 'http://end.example/x');
        const tab = await here.browser.open('http://first.example/');
        await tab.awaitOwnPage('blocked');
        assert.match(await tab.text(), /http:\/\/end\.example\/x/);
        assert.ok(here.site.wasAsked('second.example'));
        assert.ok(!here.site.wasAsked('end.example'));
    });

    test('a blocked download is never fetched', async () => {
        await block('files.example');
        here.site.download('files.example/file.bin', 'bytes');
        here.site.page('links.example/', '<a id=link href="http://files.example/file.bin">file</a>');
        const tab = await here.browser.open('http://links.example/');
        await tab.awaitPage('http://links.example/');
        await tab.press('link');
        await tab.awaitOwnPage('blocked');
        assert.ok(!here.site.wasAsked('files.example'));
    });

    test('the source of a blocked page is not shown', async () => {
        await block('source.example');
        // No page of the web may open such an address, and Firefox's driver neither; a page of ours may.
        const tab = await here.browser.open('http://source.example/');
        await tab.awaitOwnPage('blocked');
        await tab.ask("chrome.tabs.create({ url: 'view-source:http://plain.example/' })");
        await awaitThat('the source of another page', () => here.site.wasAsked('plain.example'));
        const before = here.machine.log().length;
        await tab.ask("chrome.tabs.create({ url: 'view-source:http://source.example/' })");
        await awaitThat('the report of the page', () => here.machine.log().length > before);
        assert.ok(!here.site.wasAsked('source.example'));
    });

    test('a page in its own address is opened, and a blocked one within it is not', async () => {
        await block('within.example');
        const tab = await here.browser.open('data:text/html,<p>own</p><iframe src="http://within.example/"></iframe>');
        assert.match(await tab.text(), /own/);
        await awaitThat('the report of the frame', () => here.machine.hasReported('http://within.example/'));
        assert.ok(!here.site.wasAsked('within.example'));
    });

    test('a name in another script is blocked by its entry', async () => {
        await block('bücher.example');
        const tab = await here.browser.open('http://bücher.example/');
        await tab.awaitOwnPage('blocked');
        assert.match(await tab.text(), /http:\/\/xn--bcher-kva\.example\//);
        assert.ok(!here.site.wasAsked('xn--bcher-kva.example'));
    });

    test('an address of 5,000 characters is blocked and reported by its first 271', async () => {
        await block('long.example');
        const address = `http://long.example/${'x'.repeat(4980)}`;
        const tab = await here.browser.open(address);
        await tab.awaitOwnPage('blocked');
        assert.ok((await tab.text()).includes(address));
        await awaitThat('its report', () => here.machine.hasReported(address.slice(0, 271)));
        assert.ok(!here.site.wasAsked('long.example'));
    });

    test('a change of the list holds within a second', async () => {
        const tab = await here.browser.open('http://live.example/');
        await tab.awaitPage('http://live.example/');
        here.machine.ctl('list', 'block', 'live.example');
        const changed = performance.now();
        let asked = changed;
        await awaitThat('the page to be blocked', async () => {
            asked = performance.now();
            return (await visit(tab, 'http://live.example/')) === 'blocked';
        });
        assert.ok(asked - changed < 1000, `it took ${Math.round(asked - changed)} ms`);
        await tab.awaitOwnPage('blocked');
        here.machine.ctl('list', 'remove', 'live.example');
        await awaitThat('our page to say that it is allowed now', async () => /allowed now/.test(await tab.text()), 1000);
        await tab.press('open');
        await tab.awaitPage('http://live.example/');
    });

    test('nothing is blocked while protection is off, and all of it again afterwards', async () => {
        await block('guarded.example');
        await changeUntil(here, ['prefs', 'set', 'protection', 'off'], 'http://guarded.example/', 'open');
        await changeUntil(here, ['prefs', 'set', 'protection', 'on'], 'http://guarded.example/', 'blocked');
    });

    test('an address within a private range is opened while pages without a rating are blocked', async () => {
        here.machine.sql("insert or ignore into privateIPRange values('192.168.0.0/16')");
        await changeUntil(here, ['prefs', 'set', 'unrated-sites', 'block'], 'http://198.51.100.1/', 'blocked');
        await changeUntil(here, ['list', 'show'], 'http://192.168.7.8/', 'open');
        const tab = await here.browser.open('http://198.51.100.1/');
        await tab.awaitOwnPage('blocked');
    });

    test('a search of a known engine becomes a safe one', async () => {
        await changeUntil(here, ['list', 'block', 'settled.example'], 'http://settled.example/', 'blocked');
        here.machine.ctl('prefs', 'set', 'safe-search', 'on');
        await changeUntil(here, ['list', 'remove', 'settled.example'], 'http://settled.example/', 'open');
        const tab = await here.browser.open('http://duckduckgo.com/?q=word');
        await tab.awaitPage('http://duckduckgo.com/?q=word&kp=1');
    });

    test('a page that a script makes of an open one is looked at too', async () => {
        await block('app.example/forbidden');
        const tab = await here.browser.open('http://app.example/');
        await tab.awaitPage('http://app.example/');
        await tab.ask("history.pushState(null, '', '/forbidden')");
        await tab.awaitOwnPage('blocked');
    });

    test('the report of a block is what sentrelctl shows', async () => {
        await block('reported.example');
        const before = here.machine.log().length;
        const tab = await here.browser.open('http://user:word@REPORTED.example:80/a/../b?c#d');
        await tab.awaitOwnPage('blocked');
        await awaitThat('one report more', () => here.machine.log().length > before);
        const reports = here.machine.log().slice(before);
        assert.equal(reports.length, 1);
        const shown = here.machine.ctl('log', '--id', String(reports[0].id));
        assert.equal(shown.replace(/^#\d+  [\d-]+ [\d:]+ \+0000 |User {6}.*/gm, ''), [
            ' blocked, information (severity 6)',
            '    URL       http://reported.example/b?c',
            `    Browser   ${browserName}`,
            '    ',
            '    Rating    unrated or unverified (6)',
            '    Reason    allow/block list (2)',
            '    Action    blocked (4)',
            '    List      blocked by the list (3)',
            '    Count     1',
            '',
        ].join('\n'));
    });
});
